// The translator lives below the app and the markdown store (web/i18n), so both use it.
export * from "../../../i18n/translate";
