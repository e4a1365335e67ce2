// The speech languages voice input offers; the setting `voiceLanguage` holds one tag.

export interface VoiceLanguage {
  tag: string;
  labelKey: string;
}

export const VOICE_LANGUAGES: readonly VoiceLanguage[] = Object.freeze([
  { tag: "ar-SA", labelKey: "voice.langArabic" },
  { tag: "zh-CN", labelKey: "voice.langChineseMandarinSimplified" },
  { tag: "nl-NL", labelKey: "voice.langDutch" },
  { tag: "en-GB", labelKey: "voice.langEnglishUK" },
  { tag: "en-US", labelKey: "voice.langEnglishUS" },
  { tag: "fr-FR", labelKey: "voice.langFrench" },
  { tag: "de-DE", labelKey: "voice.langGerman" },
  { tag: "hi-IN", labelKey: "voice.langHindi" },
  { tag: "id-ID", labelKey: "voice.langIndonesian" },
  { tag: "it-IT", labelKey: "voice.langItalian" },
  { tag: "ja-JP", labelKey: "voice.langJapanese" },
  { tag: "ko-KR", labelKey: "voice.langKorean" },
  { tag: "pl-PL", labelKey: "voice.langPolish" },
  { tag: "pt-BR", labelKey: "voice.langPortugueseBrazil" },
  { tag: "pt-PT", labelKey: "voice.langPortuguesePortugal" },
  { tag: "ru-RU", labelKey: "voice.langRussian" },
  { tag: "es-MX", labelKey: "voice.langSpanishLatinAmerica" },
  { tag: "es-ES", labelKey: "voice.langSpanishSpain" },
  { tag: "sv-SE", labelKey: "voice.langSwedish" },
  { tag: "vi-VN", labelKey: "voice.langVietnamese" },
]);

export const DEFAULT_VOICE_LANGUAGE = "en-US";

const TAGS = new Set(VOICE_LANGUAGES.map((l) => l.tag));
// Where a base language has several listed regions, the most widely used one.
const BASE_FALLBACK: Readonly<Record<string, string>> = { en: "en-US", es: "es-MX", pt: "pt-BR" };

export function isVoiceLanguage(tag: unknown): boolean {
  return typeof tag === "string" && TAGS.has(tag);
}

export function voiceLanguageOrDefault(tag: unknown): string {
  return isVoiceLanguage(tag) ? (tag as string) : DEFAULT_VOICE_LANGUAGE;
}

/** de-AT → de-DE, en-IN → en-US, EN_gb → en-GB, pt → pt-BR; unknown → empty. */
export function matchVoiceLanguage(tag: unknown): string {
  const text = String(tag ?? "").trim().replace(/_/g, "-");
  if (!text) return "";
  const parts = text.split("-");
  const base = parts[0].toLowerCase();
  if (parts.length >= 2) {
    const exact = `${base}-${parts[parts.length - 1].toUpperCase()}`;
    if (TAGS.has(exact)) return exact;
  }
  if (BASE_FALLBACK[base]) return BASE_FALLBACK[base];
  return VOICE_LANGUAGES.find((l) => l.tag.split("-")[0] === base)?.tag ?? "";
}

/** The first of the web view's languages that maps to a listed tag, else en-US. */
export function preferredVoiceLanguage(): string {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const candidates = [nav?.language, ...(nav?.languages ?? [])];
  for (const candidate of candidates) {
    const match = matchVoiceLanguage(candidate);
    if (match) return match;
  }
  return DEFAULT_VOICE_LANGUAGE;
}
