// The settings record of this installation. Whatever comes out of storage (an older
// record, a hand-edited one, garbage) goes through `normalizeSettings` field by field,
// so one bad field falls back alone and the rest of the record stays.

import { getOwn, isKeyMap, normalizeMatrixId, textOf } from "../../../core";
import { DEFAULT_MATRIX_PROFILES, normalizeMatrixProfiles, type MatrixProfile } from "./matrix-profiles";
import { defaultQuickAddChoice, normalizeQuickAddChoice } from "./quick-add-choices";
import { readStored, STORAGE_KEYS, writeStored } from "./storage";
import { DEFAULT_VOICE_LANGUAGE, isVoiceLanguage, preferredVoiceLanguage } from "./voice-languages";

export const THEMES = ["system", "dark", "light", "high_contrast"] as const;
export type Theme = (typeof THEMES)[number];
export const LANGUAGES = ["system", "en"] as const;
export type Language = (typeof LANGUAGES)[number];
export const AI_PROVIDER_IDS = ["none", "gemini", "openai", "anthropic", "groq", "local", "pro"] as const;
export type AiProviderId = (typeof AI_PROVIDER_IDS)[number];
export const LOCAL_RUNTIME_MODES = ["lmstudio", "manual"] as const;
export type LocalRuntimeMode = (typeof LOCAL_RUNTIME_MODES)[number];

export const TEXT_SIZES = [
  { id: "default", labelKey: "settings.textSizeDefault", scale: 1 },
  { id: "large", labelKey: "settings.textSizeLarge", scale: 1.15 },
  { id: "larger", labelKey: "settings.textSizeLarger", scale: 1.3 },
  { id: "largest", labelKey: "settings.textSizeLargest", scale: 1.5 },
] as const;
export type TextSize = (typeof TEXT_SIZES)[number]["id"];

export const DEFAULT_LOCAL_MODEL = "google/gemma-4-26b-a4b";
export const DEFAULT_LOCAL_BASE_URL = "http://127.0.0.1:1234/v1";
// A default of an earlier version; a record still holding it gets today's default.
const RETIRED_LOCAL_MODEL = "qwen/qwen3-8b";
const MATRIX_OPACITY_DEFAULT = 0.97;

export interface AppSettings {
  theme: Theme;
  language: Language;
  textSize: TextSize;
  matrixOpacity: number;
  activeMatrixId: string;
  matrixProfiles: MatrixProfile[];
  showAiFeedback: boolean;
  reviewAiBeforeAdd: boolean;
  confirmBeforeDelete: boolean;
  autoBackup: boolean;
  autoStart: boolean;
  quickAddShortcut: string;
  aiProvider: AiProviderId;
  localModel: string;
  localBaseUrl: string;
  localRuntimeMode: LocalRuntimeMode;
  voiceLanguage: string;
  aiIntroSeen: boolean;
  onboardingCompleted: boolean;
  onboardingVersion: number;
}

function baseDefaults(): AppSettings {
  return {
    theme: "system",
    language: "system",
    textSize: "default",
    matrixOpacity: MATRIX_OPACITY_DEFAULT,
    activeMatrixId: "general",
    matrixProfiles: DEFAULT_MATRIX_PROFILES.map((p) => ({ ...p })),
    showAiFeedback: true,
    reviewAiBeforeAdd: true,
    confirmBeforeDelete: true,
    autoBackup: true,
    autoStart: false,
    quickAddShortcut: defaultQuickAddChoice(),
    aiProvider: "none",
    localModel: DEFAULT_LOCAL_MODEL,
    localBaseUrl: DEFAULT_LOCAL_BASE_URL,
    localRuntimeMode: "lmstudio",
    voiceLanguage: DEFAULT_VOICE_LANGUAGE,
    aiIntroSeen: false,
    onboardingCompleted: false,
    onboardingVersion: 0,
  };
}

/** Every default; the Quick Add chord is worked out for the platform each time it is read. */
export const DEFAULT_SETTINGS: Readonly<AppSettings> = (() => {
  const record = baseDefaults();
  Object.defineProperty(record, "quickAddShortcut", { get: () => defaultQuickAddChoice(), enumerable: true });
  return Object.freeze(record);
})();

export function textScale(id: unknown): number {
  return TEXT_SIZES.find((size) => size.id === id)?.scale ?? 1;
}

function oneOf<T extends string>(list: readonly T[], value: unknown, fallback: T): T {
  return typeof value === "string" && (list as readonly string[]).includes(value) ? (value as T) : fallback;
}

function truthy(value: unknown): boolean {
  return Boolean(value);
}

function toNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (value === null) return 0;
  if (typeof value === "string") return value.trim() === "" ? 0 : Number(value);
  return Number.NaN;
}

/** Makes a valid record of any value; an object's fields are read by the field table. */
export function normalizeSettings(value: unknown): AppSettings {
  const raw = isKeyMap(value) ? value : {};
  const has = (key: string) => getOwn(raw, key) !== undefined;
  // The camelCase key, else (when absent or null) the snake_case key of older records.
  const pick = (camel: string, snake?: string): unknown => {
    const first = getOwn(raw, camel);
    if (first !== undefined && first !== null) return first;
    if (snake !== undefined) {
      const second = getOwn(raw, snake);
      if (second !== undefined) return second;
    }
    return first;
  };
  const flag = (fallback: boolean, camel: string, snake?: string) => {
    const v = pick(camel, snake);
    return v === undefined ? fallback : truthy(v);
  };
  const defaults = baseDefaults();

  const opacityRaw = pick("matrixOpacity", "matrix_opacity");
  let matrixOpacity = defaults.matrixOpacity;
  if (opacityRaw !== undefined) {
    const n = toNumber(opacityRaw);
    matrixOpacity = Number.isFinite(n) ? Math.min(1, Math.max(0.7, n)) : MATRIX_OPACITY_DEFAULT;
  }

  const matrixProfiles = normalizeMatrixProfiles(pick("matrixProfiles", "matrix_profiles"));
  const wantedMatrix = normalizeMatrixId(pick("activeMatrixId", "active_matrix_id"));
  const activeMatrixId = matrixProfiles.some((p) => p.id === wantedMatrix) ? wantedMatrix : "general";

  const textOr = (fallback: string, camel: string, snake: string) => {
    const v = pick(camel, snake);
    const text = v === undefined || v === null ? "" : textOf(v).trim();
    return text || fallback;
  };
  let localModel = textOr(DEFAULT_LOCAL_MODEL, "localModel", "local_model");
  if (localModel === RETIRED_LOCAL_MODEL) localModel = DEFAULT_LOCAL_MODEL;

  const storedProvider = pick("aiProvider", "ai_provider");
  const aiProvider = oneOf(AI_PROVIDER_IDS, storedProvider, "none");
  const aiIntroSeen = has("aiIntroSeen")
    ? truthy(getOwn(raw, "aiIntroSeen"))
    : typeof storedProvider === "string" && storedProvider !== "none" && (AI_PROVIDER_IDS as readonly string[]).includes(storedProvider);

  const onboardingCompleted = flag(false, "onboardingCompleted", "onboarding_completed");
  const versionRaw = pick("onboardingVersion", "onboarding_version");
  let onboardingVersion: number;
  if ((versionRaw === undefined || versionRaw === null) && onboardingCompleted) {
    onboardingVersion = 1;
  } else {
    const n = toNumber(versionRaw);
    onboardingVersion = Number.isInteger(n) && n >= 0 ? n : 0;
  }

  return {
    theme: oneOf(THEMES, pick("theme"), "system"),
    language: oneOf(LANGUAGES, pick("language"), "system"),
    textSize: oneOf(
      TEXT_SIZES.map((s) => s.id),
      pick("textSize", "text_size"),
      "default",
    ),
    matrixOpacity,
    activeMatrixId,
    matrixProfiles,
    showAiFeedback: flag(true, "showAiFeedback"),
    reviewAiBeforeAdd: flag(true, "reviewAiBeforeAdd", "review_ai_before_add"),
    confirmBeforeDelete: flag(true, "confirmBeforeDelete", "confirm_before_delete"),
    autoBackup: flag(true, "autoBackup"),
    autoStart: flag(false, "autoStart", "auto_start"),
    quickAddShortcut: normalizeQuickAddChoice(pick("quickAddShortcut", "quick_add_shortcut")),
    aiProvider,
    localModel,
    localBaseUrl: textOr(DEFAULT_LOCAL_BASE_URL, "localBaseUrl", "local_base_url"),
    localRuntimeMode: oneOf(LOCAL_RUNTIME_MODES, pick("localRuntimeMode", "local_runtime_mode"), "lmstudio"),
    voiceLanguage: isVoiceLanguage(pick("voiceLanguage", "voice_language"))
      ? (pick("voiceLanguage", "voice_language") as string)
      : DEFAULT_VOICE_LANGUAGE,
    aiIntroSeen,
    onboardingCompleted,
    onboardingVersion,
  };
}

/** The stored record as an object; anything unusable is an empty object. */
export function readStoredSettings(): Record<string, unknown> {
  const text = readStored(STORAGE_KEYS.appSettings);
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    return isKeyMap(value) ? value : {};
  } catch {
    return {};
  }
}

export function loadSettings(): AppSettings {
  const stored = readStoredSettings();
  const settings = normalizeSettings(stored);
  const voice = getOwn(stored, "voiceLanguage") ?? getOwn(stored, "voice_language");
  if (!isVoiceLanguage(voice)) settings.voiceLanguage = preferredVoiceLanguage();
  return settings;
}

export function saveSettings(record: unknown): void {
  writeStored(STORAGE_KEYS.appSettings, JSON.stringify(normalizeSettings(record)));
}

export function isOnboardingDone(record: unknown): boolean {
  const settings = normalizeSettings(record);
  return settings.onboardingCompleted && settings.onboardingVersion >= 1;
}

export function readShowEmptyGuide(): boolean {
  return readStored(STORAGE_KEYS.showEmptyGuide) !== "false";
}

export function writeShowEmptyGuide(value: boolean): void {
  writeStored(STORAGE_KEYS.showEmptyGuide, value ? "true" : "false");
}

export function readWeekInReviewWeek(): string {
  return readStored(STORAGE_KEYS.weekInReviewWeek) ?? "";
}

export function writeWeekInReviewWeek(week: string | null | undefined): void {
  writeStored(STORAGE_KEYS.weekInReviewWeek, week === null || week === undefined ? "" : String(week));
}
