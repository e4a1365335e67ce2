// The message catalogs by language and the language settings. English is the only
// catalog; further languages are added as further entries of CATALOGS.

import type { Catalog, CatalogEntry, PluralForms } from "./catalogTypes";
import { MESSAGES_EN } from "./messages.en";

export type { Catalog, CatalogEntry, PluralForms };

/** Every key of the English catalog. */
export type MessageKey = keyof typeof MESSAGES_EN;

export const MESSAGES: Readonly<Record<MessageKey, CatalogEntry>> = Object.freeze(MESSAGES_EN);

export const SUPPORTED_LANGUAGES = ["en"] as const;
export type Language = (typeof SUPPORTED_LANGUAGES)[number];

/** Choices of the `language` setting; `system` follows the web view's preferred languages. */
export const LANGUAGE_CHOICES = ["system", "en"] as const;
export type LanguageSetting = (typeof LANGUAGE_CHOICES)[number];

export const CATALOGS: Readonly<Record<Language, Catalog>> = Object.freeze({ en: MESSAGES });

export const LOCALE_BY_LANGUAGE: Readonly<Record<Language, string>> = Object.freeze({ en: "en-US" });

export function isSupportedLanguage(value: unknown): value is Language {
  return typeof value === "string" && (SUPPORTED_LANGUAGES as readonly string[]).includes(value);
}

export function isPluralForms(entry: CatalogEntry | undefined): entry is PluralForms {
  return typeof entry === "object" && entry !== null;
}
