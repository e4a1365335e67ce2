// The daily automatic backup: one run when the period begins, then every six hours while
// the setting is on and a desktop vault is open. The shell keeps at most one archive a day.
import { useEffect, useRef, useState } from "react";
import { localDayKey } from "../../../core";
import { failureText, invoke, isShellPresent } from "../bridge/bridge";
import type { VaultRoot } from "../controller/types";
import { translate } from "../i18n/translate";
import { isCommandMissing } from "./missing";

export const AUTO_BACKUP_INTERVAL_MS = 21_600_000;

export interface AutoBackupState {
  latest: string;
  problem: string;
}

export interface AutoBackupOptions {
  vault: VaultRoot | null;
  enabled: boolean;
  /** The write queue, so a backup never runs while a task file is being written. */
  queue: <T>(job: () => Promise<T>) => Promise<T>;
  onProblem: (problem: Error) => void;
}

function folderOf(vault: VaultRoot | null): string | null {
  return vault && vault.kind === "desktop" ? vault.path : null;
}

export function useAutoBackup({ vault, enabled, queue, onProblem }: AutoBackupOptions): AutoBackupState {
  const [state, setState] = useState<AutoBackupState>({ latest: "", problem: "" });
  const latest = useRef({ queue, onProblem });
  latest.current = { queue, onProblem };
  const folder = folderOf(vault);

  useEffect(() => {
    if (!enabled || folder === null || !isShellPresent()) return;
    let live = true;
    let reported = false;
    const runOnce = () => {
      const today = localDayKey(new Date());
      latest.current
        .queue(() => invoke<{ latest?: unknown }>("vault_auto_backup", { rootPath: folder, today }))
        .then(
          (answer) => {
            if (!live) return;
            const day = answer && typeof answer.latest === "string" ? answer.latest : "";
            setState({ latest: day, problem: "" });
          },
          (failure) => {
            if (!live || isCommandMissing(failure)) return;
            const problem = translate("vault.autoBackupFailed", { detail: failureText(failure) || String(failure) });
            setState((previous) => ({ latest: previous.latest, problem }));
            if (!reported) {
              reported = true;
              latest.current.onProblem(new Error(problem));
            }
          },
        );
    };
    runOnce();
    const timer = setInterval(runOnce, AUTO_BACKUP_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [enabled, folder]);

  return state;
}

/** Opens the folder of the automatic backups; false where that is not possible. */
export async function openAutoBackupFolder(vault: VaultRoot | null): Promise<boolean> {
  const folder = folderOf(vault);
  if (folder === null || !isShellPresent()) return false;
  await invoke("vault_open_auto_backup_folder", { rootPath: folder });
  return true;
}
