// Platform tests of the page. Outside the desktop shell every one of them is false, so
// a browser tab never takes a desktop-only path.

import { isShellPresent } from "./bridge";

function navigatorInfo(): { platform: string; userAgent: string } {
  if (typeof navigator === "undefined") return { platform: "", userAgent: "" };
  return { platform: String(navigator.platform ?? ""), userAgent: String(navigator.userAgent ?? "") };
}

/** The shell is present on a Mac. */
export function isMacDesktop(): boolean {
  if (!isShellPresent()) return false;
  const { platform, userAgent } = navigatorInfo();
  return platform.startsWith("Mac") || userAgent.includes("Macintosh");
}

/** The shell is present on Windows. */
export function isWindowsDesktop(): boolean {
  if (!isShellPresent()) return false;
  const { platform, userAgent } = navigatorInfo();
  return platform.startsWith("Win") || userAgent.includes("Windows NT");
}

/** The web view lets the page pick a folder itself (a browser-only vault). */
export function hasFolderAccess(): boolean {
  return typeof window !== "undefined" && typeof (window as { showDirectoryPicker?: unknown }).showDirectoryPicker === "function";
}

/** A vault can be used here: through the shell, or through the web view's folder access. */
export function canUseVault(): boolean {
  return isShellPresent() || hasFolderAccess();
}
