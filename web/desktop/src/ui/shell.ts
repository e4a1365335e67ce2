// The window operations of the page's own title bar. Outside the desktop shell each answers
// false without calling anything, so the caller can say the action needs the desktop app.
import { invoke, isShellPresent } from "../bridge/bridge";

async function windowCommand(command: string, args?: Record<string, unknown>): Promise<boolean> {
  if (!isShellPresent()) return false;
  await invoke(command, args);
  return true;
}

export const minimizeWindow = (): Promise<boolean> => windowCommand("app_minimize_window");

// The shell hides the window; the tray brings it back.
export const closeWindow = (): Promise<boolean> => windowCommand("app_close_window");

export const startWindowDrag = (): Promise<boolean> => windowCommand("app_start_window_drag");

// Answers whether the window is maximized now.
export async function toggleMaximizeWindow(): Promise<boolean> {
  if (!isShellPresent()) return false;
  return (await invoke("app_toggle_maximize_window")) === true;
}

export async function readWindowMaximized(): Promise<boolean> {
  if (!isShellPresent()) return false;
  try {
    return (await invoke("app_window_maximized")) === true;
  } catch {
    return false;
  }
}

// Answers true when the window itself took the opacity; the host refuses where the display
// cannot make a window translucent (no compositor or no RGBA visual).
export async function setWindowOpacity(opacity: number): Promise<boolean> {
  if (!isShellPresent()) return false;
  try {
    await invoke("app_set_window_opacity", { opacity });
    return true;
  } catch {
    return false;
  }
}

export const QUIT_SETTLE_LIMIT_MS = 2_500;

// Quitting: the field being edited saves as it loses focus, queued writes get at most 2.5
// seconds, and the shell is asked to quit whatever happened on the way.
export async function quitApp(settle: () => Promise<unknown>, limitMs = QUIT_SETTLE_LIMIT_MS): Promise<void> {
  if (!isShellPresent()) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    (document.activeElement as HTMLElement | null)?.blur?.();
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
