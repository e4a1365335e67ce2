// Whether the desktop shows the tray icon. Without a tray host its items are missing and
// closing the window minimizes it; the shell says why in a sentence the settings show.
import { useEffect, useState } from "react";
import { invoke, isShellPresent } from "../bridge/bridge";

export interface TrayState {
  shown: boolean;
  message: string;
}

const SHOWN: TrayState = { shown: true, message: "" };

export async function readTrayState(): Promise<TrayState> {
  if (!isShellPresent()) return SHOWN;
  try {
    const answer = (await invoke("app_tray_state")) as Record<string, unknown> | null;
    if (!answer || answer.shown !== false) return SHOWN;
    return { shown: false, message: typeof answer.message === "string" ? answer.message : "" };
  } catch {
    return SHOWN;
  }
}

/** The tray's state, read when the caller mounts. */
export function useTrayState(): TrayState {
  const [state, setState] = useState<TrayState>(SHOWN);
  useEffect(() => {
    let live = true;
    void readTrayState().then((next) => {
      if (live) setState(next);
    });
    return () => {
      live = false;
    };
  }, []);
  return state;
}
