// The AI commands of the desktop shell. Outside the shell every one answers its fixed
// "not available" value instead of failing, so a plain browser build still works.

import { failureText, invoke, isShellPresent } from "../bridge/bridge";
import type { ClassifyOptions, LocalStageOptions } from "../../../core/classify";
import { translate } from "../i18n/translate";
import { KEY_PROVIDERS, unsupportedKeyState, validateProviderKey, type ProviderKeyState } from "./providers";

const NOT_IN_SHELL = "AI provider classification is available in the native desktop app.";

function text(value: unknown): string {
  return typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);
}

export async function classifyWithProvider(provider: string, capture: string, options: ClassifyOptions = {}): Promise<unknown> {
  if (!isShellPresent()) throw new Error(NOT_IN_SHELL);
  try {
    return await invoke("ai_classify_tasks", {
      provider,
      text: capture,
      localModel: text(options.localModel),
      localBaseUrl: text(options.localBaseUrl),
      localRuntimeMode: text(options.localRuntimeMode),
      segmentation: text(options.segmentation),
      locale: text(options.locale),
      timeZone: text(options.timeZone),
    });
  } catch (failure) {
    throw new Error(failureText(failure) || "AI provider classification failed.");
  }
}

export async function runLocalStage(stage: "split" | "judge", capture: string, options: Partial<LocalStageOptions> = {}): Promise<unknown> {
  if (!isShellPresent()) throw new Error(NOT_IN_SHELL);
  try {
    return await invoke("ai_local_stage", {
      stage,
      text: capture,
      today: text(options.today),
      urgentThrough: text(options.urgentThrough),
      localModel: text(options.localModel),
      localBaseUrl: text(options.localBaseUrl),
      localRuntimeMode: text(options.localRuntimeMode),
    });
  } catch (failure) {
    throw new Error(failureText(failure) || "Local AI failed.");
  }
}

export async function stopOwnedLocalRuntime(): Promise<boolean> {
  if (!isShellPresent()) return false;
  try {
    return (await invoke("ai_stop_local_runtime_if_owned")) === true;
  } catch {
    return false;
  }
}

export function normalizeKeyState(raw: unknown): ProviderKeyState {
  const map = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const entries = Array.isArray(map.providers) ? (map.providers as Array<Record<string, unknown>>) : [];
  return {
    supported: map.supported === true,
    message: text(map.message) || translate("aiKeys.unsupported"),
    providers: KEY_PROVIDERS.map((row) => {
      const entry = entries.find((e) => e && typeof e === "object" && e.id === row.id);
      return { id: row.id, label: row.label, hasKey: Boolean(entry?.hasKey ?? entry?.has_key), masked: text(entry?.masked) };
    }),
  };
}

export async function readProviderKeys(): Promise<ProviderKeyState> {
  if (!isShellPresent()) return unsupportedKeyState();
  try {
    return normalizeKeyState(await invoke("ai_provider_key_state"));
  } catch (failure) {
    return { ...unsupportedKeyState(), supported: true, message: failureText(failure) || translate("aiKeys.readFailed") };
  }
}

export async function saveProviderKeyCommand(id: string, key: string): Promise<ProviderKeyState> {
  if (!isShellPresent()) return unsupportedKeyState();
  const check = validateProviderKey(id, key);
  if (!check.valid) throw new Error(check.message);
  try {
    return normalizeKeyState(await invoke("ai_save_provider_key", { provider: id, key: key.trim() }));
  } catch (failure) {
    throw new Error(failureText(failure) || translate("aiKeys.saveFailed"));
  }
}

export async function deleteProviderKeyCommand(id: string): Promise<ProviderKeyState> {
  if (!isShellPresent()) return unsupportedKeyState();
  try {
    return normalizeKeyState(await invoke("ai_delete_provider_key", { provider: id }));
  } catch (failure) {
    throw new Error(failureText(failure) || translate("aiKeys.deleteFailed"));
  }
}
