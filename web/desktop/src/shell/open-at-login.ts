// Opening at login: read once at start, changed one request at a time.
import { useCallback, useEffect, useRef, useState } from "react";
import { failureText, invoke, isShellPresent } from "../bridge/bridge";
import { translate } from "../i18n/translate";
import { isCommandMissing } from "./missing";

export interface StartupState {
  supported: boolean;
  enabled: boolean;
  message: string;
}

export function unsupportedStartupState(): StartupState {
  return { supported: false, enabled: false, message: translate("startup.unsupported") };
}

export function normalizeStartupState(answer: unknown): StartupState {
  const record = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  const supported = record.supported === true;
  const text = typeof record.message === "string" ? record.message : "";
  return { supported, enabled: record.enabled === true, message: supported ? text : text || translate("startup.unsupported") };
}

export async function readStartupState(): Promise<StartupState> {
  if (!isShellPresent()) return unsupportedStartupState();
  try {
    return normalizeStartupState(await invoke("app_startup_state"));
  } catch (failure) {
    if (isCommandMissing(failure)) return unsupportedStartupState();
    return { supported: true, enabled: false, message: failureText(failure) || translate("startup.readFailed") };
  }
}

export async function setStartupEnabled(enabled: boolean): Promise<StartupState> {
  if (!isShellPresent()) return unsupportedStartupState();
  try {
    return normalizeStartupState(await invoke("app_set_startup_enabled", { enabled }));
  } catch (failure) {
    if (isCommandMissing(failure)) return unsupportedStartupState();
    throw failureText(failure) || translate("startup.updateFailed");
  }
}

export interface OpenAtLogin {
  startupState: StartupState;
  startupBusy: boolean;
  updateStartupEnabled: (enabled: boolean) => Promise<void>;
}

export function useOpenAtLogin({
  onStateChange,
  onError,
}: {
  onStateChange: (state: StartupState) => void;
  onError: (text: string) => void;
}): OpenAtLogin {
  const [startupState, setStartupState] = useState<StartupState>(unsupportedStartupState);
  const [startupBusy, setBusy] = useState(false);
  const callbacks = useRef({ onStateChange, onError });
  callbacks.current = { onStateChange, onError };
  // Only the latest request's answer is applied, and none after the holder went away.
  const run = useRef({ request: 0, present: false, busy: false });

  const apply = useCallback((request: number, state: StartupState) => {
    if (!run.current.present || run.current.request !== request) return false;
    setStartupState(state);
    callbacks.current.onStateChange(state);
    return true;
  }, []);

  useEffect(() => {
    run.current.present = true;
    const request = ++run.current.request;
    void readStartupState().then((state) => apply(request, state));
    return () => {
      run.current.present = false;
      run.current.request++;
    };
  }, [apply]);

  const updateStartupEnabled = useCallback(
    async (enabled: boolean) => {
      if (run.current.busy || !run.current.present) return;
      const request = ++run.current.request;
      run.current.busy = true;
      setBusy(true);
      try {
        const state = await setStartupEnabled(enabled);
        if (apply(request, state) && state.supported && state.enabled !== enabled) {
          callbacks.current.onError(translate("startup.updateFailed"));
        }
      } catch (failure) {
        if (run.current.present && run.current.request === request) {
          callbacks.current.onError(failureText(failure) || translate("startup.updateFailed"));
          apply(request, await readStartupState());
        }
      } finally {
        run.current.busy = false;
        if (run.current.present) setBusy(false);
      }
    },
    [apply],
  );

  return { startupState, startupBusy, updateStartupEnabled };
}
