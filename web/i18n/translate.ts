// The translator: looks a key up in the catalog of the chosen language (English when that
// lacks it), picks the plural form by the locale's rules and fills {name} placeholders.
// Free of React, so the controller, the vault adapters and the task-file code use it too.

import {
  CATALOGS,
  LOCALE_BY_LANGUAGE,
  MESSAGES,
  isPluralForms,
  isSupportedLanguage,
  type Catalog,
  type CatalogEntry,
  type Language,
  type MessageKey,
} from "./catalog";
import { textOf } from "../core";

/** Values for a text's placeholders; `count` also selects a plural form. */
export type MessageParams = Readonly<Record<string, unknown>>;

/** A key of the catalog; other texts are allowed so a missing key shows itself. */
export type TranslationKey = MessageKey | (string & {});

export interface Translator {
  readonly language: Language;
  readonly locale: string;
  readonly t: (key: TranslationKey, params?: MessageParams) => string;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * Replaces each {name} that is a key of the parameters by that parameter's text (none gives
 * the empty text), in one pass over the template: a filled-in value is never searched
 * again, so a title holding "{count}" or "$&" is shown exactly as written. Other names stay
 * as written.
 */
export function fillPlaceholders(template: string, params?: MessageParams): string {
  if (!params) return template;
  return template.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(params, name) ? textOf(params[name]) : whole,
  );
}

function lookUp(catalog: Catalog, key: string): CatalogEntry | undefined {
  // Only the catalog's own keys: "constructor" or "__proto__" must not find Object's members.
  return Object.hasOwn(catalog, key) ? catalog[key] : undefined;
}

function pluralRulesFor(locale: string): Intl.PluralRules {
  try {
    return new Intl.PluralRules(locale);
  } catch {
    return new Intl.PluralRules("en-US");
  }
}

export function createTranslator(language: Language, locale: string = LOCALE_BY_LANGUAGE[language]): Translator {
  const catalog = CATALOGS[language] ?? MESSAGES;
  const pluralRules = pluralRulesFor(locale);
  const t = (key: TranslationKey, params?: MessageParams): string => {
    const entry = lookUp(catalog, key) ?? lookUp(MESSAGES, key);
    if (entry === undefined) return key;
    if (!isPluralForms(entry)) return fillPlaceholders(entry, params);
    const count = params && Object.hasOwn(params, "count") ? Number(params.count) : Number.NaN;
    const form = entry[pluralRules.select(count)] ?? entry.other;
    return fillPlaceholders(form, params);
  };
  return Object.freeze({ language, locale, t });
}

export const DEFAULT_TRANSLATOR: Translator = createTranslator("en", "en-US");

let current: Translator = DEFAULT_TRANSLATOR;

/** Makes `translator` the one that `translate` and `currentLocale` use. */
export function setCurrentTranslator(translator: Translator): void {
  current = translator;
}

export function currentTranslator(): Translator {
  return current;
}

/** A text through the current translator, for code outside the screens. */
export function translate(key: TranslationKey, params?: MessageParams): string {
  return current.t(key, params);
}

/** The locale every date, time and number shown on screen is formatted with. */
export function currentLocale(): string {
  return current.locale;
}

interface NavigatorLanguages {
  readonly languages?: readonly string[];
  readonly language?: string;
}

export function preferredLanguages(nav: NavigatorLanguages | undefined = globalThis.navigator): string[] {
  if (!nav) return [];
  const list = Array.isArray(nav.languages) && nav.languages.length > 0 ? nav.languages : [nav.language];
  return list.filter((tag): tag is string => typeof tag === "string" && tag !== "");
}

function primarySubtag(tag: string): string {
  return tag.split("-")[0].toLowerCase();
}

export function resolveLanguage(setting: unknown, preferred: readonly string[]): Language {
  if (isSupportedLanguage(setting)) return setting;
  for (const tag of preferred) {
    const primary = primarySubtag(tag);
    if (isSupportedLanguage(primary)) return primary;
  }
  return "en";
}

function isWellFormedTag(tag: string): boolean {
  try {
    return Intl.getCanonicalLocales(tag).length === 1;
  } catch {
    return false;
  }
}

export function resolveLocale(language: Language, preferred: readonly string[]): string {
  // A malformed tag would make every date and number formatter throw, so it is passed over.
  const match = preferred.find((tag) => primarySubtag(tag) === language && isWellFormedTag(tag));
  return match ?? LOCALE_BY_LANGUAGE[language] ?? "en-US";
}
