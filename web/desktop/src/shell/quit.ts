// Quitting: the field being edited saves as it loses focus, queued writes get at most 2.5
// seconds, and the shell is asked to quit whatever happened on the way.
import { useEffect, useRef } from "react";
import { invoke, isShellPresent, subscribe } from "../bridge/bridge";

export const QUIT_SETTLE_LIMIT_MS = 2_500;

/** Takes focus off the focused element, so a field that saves on blur queues its save now. */
export function blurActiveElement(): void {
  try {
    (document.activeElement as HTMLElement | null)?.blur?.();
  } catch {
    // Nothing focused that can lose focus.
  }
}

export async function quitApp(settle: () => Promise<unknown>, limitMs = QUIT_SETTLE_LIMIT_MS): Promise<void> {
  if (!isShellPresent()) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    blurActiveElement();
    await Promise.race([
      Promise.resolve()
        .then(settle)
        .catch(() => undefined),
      new Promise((resolve) => {
        timer = setTimeout(resolve, limitMs);
      }),
    ]);
  } finally {
    if (timer !== undefined) clearTimeout(timer);
    await invoke("app_quit").catch(() => undefined);
  }
}

/**
 * The quit operation, also run for the tray's Quit (`app-quit-requested`); the shell ends
 * the process on its own a few seconds later if `app_quit` never comes.
 */
export function useQuitSequence({ settle, limitMs = QUIT_SETTLE_LIMIT_MS }: { settle: () => Promise<unknown>; limitMs?: number }): () => Promise<void> {
  const latest = useRef({ settle, limitMs });
  latest.current = { settle, limitMs };
  const quit = useRef(() => quitApp(() => latest.current.settle(), latest.current.limitMs)).current;
  useEffect(() => {
    if (!isShellPresent()) return;
    return subscribe("app-quit-requested", () => void quit());
  }, [quit]);
  return quit;
}
