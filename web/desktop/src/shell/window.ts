// The window operations of the page's own title bar and the tray. Outside the desktop
// shell each answers a fixed value without calling anything, so the caller can say the
// action needs the desktop app.
import { invoke, isShellPresent } from "../bridge/bridge";

async function windowCommand(command: string, args?: Record<string, unknown>): Promise<boolean> {
  if (!isShellPresent()) return false;
  await invoke(command, args);
  return true;
}

export const minimizeWindow = (): Promise<boolean> => windowCommand("app_minimize_window");

// The shell hides the window, and the tray brings it back; without a tray it minimizes it.
export const closeWindow = (): Promise<boolean> => windowCommand("app_close_window");

export const startWindowDrag = (): Promise<boolean> => windowCommand("app_start_window_drag");

export interface TrayLabels {
  quickAdd: string;
  showApp: string;
  hide: string;
  quit: string;
}

export const setTrayLabels = (labels: TrayLabels): Promise<boolean> => windowCommand("app_set_tray_labels", { labels });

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

// A window we cannot ask about counts as visible, so a reminder is never held back only
// because the question failed.
export async function isWindowVisible(): Promise<boolean> {
  if (!isShellPresent()) return true;
  try {
    return (await invoke("app_window_visible")) !== false;
  } catch {
    return true;
  }
}
