// Which elements a dialog's focus trap may land on, and which parts of the window a dialog
// makes unreachable while it is open.

export const FOCUSABLE_SELECTOR = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

// Everything in the frame except the title bar, and inside the title bar's action group
// everything except the window buttons, so the window can still be moved and closed.
export const BACKGROUND_SELECTOR = ".app-frame > :not(.title-bar), .title-actions > :not([data-window-control])";

function isDisabled(element: Element): boolean {
  return (element as HTMLButtonElement).disabled === true;
}

export function focusableWithin(container: Element): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)).filter(
    (element) => !isDisabled(element) && element.getAttribute("aria-hidden") !== "true",
  );
}

export function firstFocusTarget(container: HTMLElement): HTMLElement {
  const focusable = focusableWithin(container);
  const marked = focusable.find(
    (element) => element.getAttribute("data-autofocus") === "true" || element.hasAttribute("autofocus"),
  );
  return marked ?? focusable[0] ?? container;
}

// Marks the background unreachable and answers a function that undoes exactly what it did,
// so a dialog never releases elements that something else had made inert.
export function makeBackgroundInert(root: ParentNode = document): () => void {
  const marked: HTMLElement[] = [];
  for (const element of Array.from(root.querySelectorAll<HTMLElement>(BACKGROUND_SELECTOR))) {
    if (element.inert || element.hasAttribute("inert")) continue;
    element.inert = true;
    element.setAttribute("inert", "");
    marked.push(element);
  }
  return () => {
    for (const element of marked) {
      element.inert = false;
      element.removeAttribute("inert");
    }
  };
}

// Tab and Shift+Tab inside a dialog: wrap around, and pull focus back in from outside.
export function nextTrapTarget(container: HTMLElement, active: Element | null, backwards: boolean): HTMLElement {
  const focusable = focusableWithin(container);
  if (focusable.length === 0) return container;
  const index = active ? focusable.indexOf(active as HTMLElement) : -1;
  if (index < 0) return backwards ? focusable[focusable.length - 1] : focusable[0];
  if (backwards) return index === 0 ? focusable[focusable.length - 1] : focusable[index - 1];
  return index === focusable.length - 1 ? focusable[0] : focusable[index + 1];
}
