// The message catalogs live below the app and the markdown store (web/i18n), so both use them.
export * from "../../../i18n/catalog";
