// The web view's own context menu offers page actions such as Reload, which would drop the
// capture text and everything not yet saved. Inside the desktop shell it is kept for text
// fields only, where its cut, copy and paste are useful.

import { useEffect } from "react";
import { isShellPresent } from "../bridge/bridge";

export const EDITABLE_SELECTOR = "input, textarea, [contenteditable='true']";

const TEXT_INPUT_TYPES = new Set(["text", "search", "email", "url", "tel", "password", "number", "date", "datetime-local", "time"]);

/** Whether a right-click on `target` may show the web view's own menu. */
export function keepsWebViewMenu(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  const editable = element?.closest(EDITABLE_SELECTOR);
  if (!editable) return false;
  if (editable instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has((editable.getAttribute("type") || "text").toLowerCase());
  return true;
}

/** Cancels the web view's own menu outside text fields while the web UI's root is mounted. */
export function useContextMenuGuard(): void {
  useEffect(() => {
    if (!isShellPresent()) return undefined;
    const guard = (event: MouseEvent) => {
      if (!keepsWebViewMenu(event.target)) event.preventDefault();
    };
    document.addEventListener("contextmenu", guard);
    return () => document.removeEventListener("contextmenu", guard);
  }, []);
}
