// The update prompt: one check a while after start, and installing on request.
import { useCallback, useEffect, useRef, useState } from "react";
import { failureText, invoke, isShellPresent } from "../bridge/bridge";
import { translate } from "../i18n/translate";

export const UPDATE_CHECK_DELAY_MS = 15_000;

export interface UpdatePrompt {
  update: { version: string } | null;
  installing: boolean;
  problem: string;
  install: () => Promise<void>;
}

export function useUpdatePrompt({
  prepareToInstall,
  delayMs = UPDATE_CHECK_DELAY_MS,
}: {
  prepareToInstall: () => Promise<unknown>;
  delayMs?: number;
}): UpdatePrompt {
  const [update, setUpdate] = useState<{ version: string } | null>(null);
  const [installing, setInstalling] = useState(false);
  const [problem, setProblem] = useState("");
  const prepare = useRef(prepareToInstall);
  prepare.current = prepareToInstall;
  const present = useRef(true);

  useEffect(() => {
    present.current = true;
    if (!isShellPresent()) return;
    // No retry: a failed check stays quiet until the next start.
    const timer = setTimeout(() => {
      invoke<{ available?: unknown; version?: unknown }>("app_update_check").then(
        (answer) => {
          if (present.current && answer && answer.available === true && answer.version !== undefined && answer.version !== null && answer.version !== "") {
            setUpdate({ version: String(answer.version) });
          }
        },
        () => undefined,
      );
    }, delayMs);
    return () => {
      present.current = false;
      clearTimeout(timer);
    };
  }, [delayMs]);

  const install = useCallback(async () => {
    setInstalling(true);
    setProblem("");
    try {
      await prepare.current();
      await invoke("app_update_install");
    } catch (failure) {
      if (!present.current) return;
      setProblem(translate("update.installFailed", { detail: failureText(failure) || String(failure) }));
      setInstalling(false);
    }
  }, []);

  return { update, installing, problem, install };
}
