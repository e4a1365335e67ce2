// React side of the translator: the app root picks the translator from the language
// setting and hands it down; screens read it with useTranslator.

import { Fragment, createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  DEFAULT_TRANSLATOR,
  createTranslator,
  preferredLanguages,
  resolveLanguage,
  resolveLocale,
  setCurrentTranslator,
  type Translator,
} from "./translate";

const TranslatorContext = createContext<Translator | null>(null);

/** Hands a translator to every screen below it. */
export function TranslatorProvider({ translator, children }: { translator: Translator; children?: ReactNode }) {
  return <TranslatorContext.Provider value={translator}>{children}</TranslatorContext.Provider>;
}

/** The translator handed down by the app root, or the default one outside it. */
export function useTranslator(): Translator {
  return useContext(TranslatorContext) ?? DEFAULT_TRANSLATOR;
}

/**
 * The translator for the language setting, following the web view's preferred languages
 * while the app runs. It also becomes the current translator for code outside the screens
 * and sets the page's language.
 */
export function useLanguage(setting: unknown): Translator {
  const [tags, setTags] = useState<string[]>(() => preferredLanguages());

  useEffect(() => {
    if (typeof window === "undefined") return undefined;
    const refresh = () => setTags(preferredLanguages());
    window.addEventListener("languagechange", refresh);
    return () => window.removeEventListener("languagechange", refresh);
  }, []);

  const language = resolveLanguage(setting, tags);
  const locale = resolveLocale(language, tags);
  const translator = useMemo(() => createTranslator(language, locale), [language, locale]);

  // Set during render, not in an effect, so that code outside the screens which runs in
  // this same render (the controller's texts) already speaks the chosen language.
  setCurrentTranslator(translator);

  useEffect(() => {
    if (typeof document !== "undefined") document.documentElement.lang = translator.language;
  }, [translator]);

  return translator;
}

/**
 * Cuts a template at every {name} and puts the element given for that name in its place;
 * a name without an element stays as the literal {name}.
 */
export function fillWithElements(template: string, values: Readonly<Record<string, ReactNode>>): ReactNode[] {
  const pieces: ReactNode[] = [];
  let last = 0;
  for (const match of template.matchAll(/\{([A-Za-z0-9_]+)\}/g)) {
    const index = match.index ?? 0;
    if (index > last) pieces.push(template.slice(last, index));
    const name = match[1];
    pieces.push(
      Object.hasOwn(values, name) ? <Fragment key={`${name}@${index}`}>{values[name]}</Fragment> : match[0],
    );
    last = index + match[0].length;
  }
  if (last < template.length) pieces.push(template.slice(last));
  return pieces;
}
