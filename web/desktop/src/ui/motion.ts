// The completion delay follows the system's reduced-motion preference; without media
// queries the normal delay applies.
export const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";

export function prefersReducedMotion(): boolean {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return false;
  try {
    return window.matchMedia(REDUCED_MOTION_QUERY).matches;
  } catch {
    return false;
  }
}

export const COMPLETION_DELAY_MS = 220;

export function completionDelayMs(): number {
  return prefersReducedMotion() ? 0 : COMPLETION_DELAY_MS;
}

// Controls inside a row or column keep their own pointer and key handling.
export const INTERACTIVE_SELECTOR = "button, input, textarea, select, [contenteditable='true'], [contenteditable='']";
export const TEXT_ENTRY_SELECTOR = "input, textarea, select, [contenteditable='true'], [contenteditable='']";

export function isWithin(target: EventTarget | null, selector: string): boolean {
  return target instanceof Element && target.closest(selector) !== null;
}
