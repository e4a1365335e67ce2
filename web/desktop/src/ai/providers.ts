// The AI providers the web UI offers, how it tells whether one can classify now, and the
// format check of a pasted API key (the native side checks again before storing it).

import { translate } from "../i18n/translate";

export interface AiProvider {
  id: "none" | "gemini" | "openai" | "anthropic" | "groq" | "local" | "pro";
  label: string;
  requiresKey: boolean;
  minLength: number;
  prefixes: readonly string[];
}

export const AI_PROVIDERS: readonly AiProvider[] = [
  { id: "none", label: "No AI", requiresKey: false, minLength: 0, prefixes: [] },
  { id: "gemini", label: "Gemini", requiresKey: true, minLength: 30, prefixes: ["AIza"] },
  { id: "openai", label: "OpenAI", requiresKey: true, minLength: 40, prefixes: ["sk-"] },
  { id: "anthropic", label: "Anthropic", requiresKey: true, minLength: 80, prefixes: ["sk-ant-"] },
  { id: "groq", label: "Groq", requiresKey: true, minLength: 40, prefixes: ["gsk_"] },
  { id: "local", label: "Local AI (LM Studio)", requiresKey: false, minLength: 0, prefixes: [] },
  { id: "pro", label: "Priomark Pro", requiresKey: false, minLength: 0, prefixes: [] },
];

export const KEY_PROVIDERS: readonly AiProvider[] = AI_PROVIDERS.filter((p) => p.requiresKey);

export interface ProviderKeyEntry {
  id: string;
  label: string;
  hasKey: boolean;
  masked: string;
}

export interface ProviderKeyState {
  supported: boolean;
  message: string;
  providers: ProviderKeyEntry[];
}

export interface ProviderState {
  id: string;
  hasKey: boolean;
  masked: string;
  signedIn?: boolean;
}

const t = translate;

export function unsupportedKeyState(): ProviderKeyState {
  return {
    supported: false,
    message: t("aiKeys.unsupported"),
    providers: KEY_PROVIDERS.map((p) => ({ id: p.id, label: p.label, hasKey: false, masked: "" })),
  };
}

export function activeProvider(id: unknown): AiProvider {
  return AI_PROVIDERS.find((p) => p.id === id) ?? AI_PROVIDERS[0];
}

export function providerDisplayLabel(provider: AiProvider): string {
  if (provider.id === "none") return t("ai.badgeNone");
  if (provider.id === "local") return t("ai.providerLocal");
  return provider.label;
}

export function providerLabel(id: unknown): string {
  return AI_PROVIDERS.find((p) => p.id === id)?.label ?? t("ai.providerLabel");
}

export function providerStateOf(provider: AiProvider, keyState: ProviderKeyState, signedIn: boolean): ProviderState | null {
  if (provider.id === "pro") return { id: "pro", signedIn, hasKey: false, masked: "" };
  if (!provider.requiresKey) return null;
  return keyState.providers.find((p) => p.id === provider.id) ?? { id: provider.id, hasKey: false, masked: "" };
}

export function providerReady(provider: AiProvider, state: ProviderState | null): boolean {
  if (provider.id === "none") return false;
  if (provider.id === "pro") return Boolean(state?.signedIn);
  if (!provider.requiresKey) return true;
  return Boolean(state?.hasKey);
}

export function providerKind(id: string): string {
  return KEY_PROVIDERS.some((p) => p.id === id) ? "cloud" : id;
}

export function cloudProviderChoice(current: string, entries: readonly ProviderKeyEntry[]): string {
  if (KEY_PROVIDERS.some((p) => p.id === current)) return current;
  const saved = KEY_PROVIDERS.find((p) => entries.some((e) => e.id === p.id && e.hasKey));
  return saved ? saved.id : "gemini";
}

export function validateProviderKey(id: string, key: string): { valid: boolean; message: string } {
  const row = KEY_PROVIDERS.find((p) => p.id === id);
  if (!row) return { valid: false, message: t("aiKeys.chooseProvider") };
  const trimmed = String(key ?? "").trim();
  const provider = row.label;
  if (!trimmed) return { valid: false, message: t("aiKeys.enterKey", { provider }) };
  if (trimmed.length < row.minLength) return { valid: false, message: t("aiKeys.tooShort", { provider, min: row.minLength }) };
  if (row.prefixes.length > 0 && !row.prefixes.some((prefix) => trimmed.startsWith(prefix))) {
    return { valid: false, message: t("aiKeys.wrongPrefix", { provider, prefixes: row.prefixes.join(t("aiKeys.prefixOr")) }) };
  }
  return { valid: true, message: t("aiKeys.looksValid", { provider }) };
}
