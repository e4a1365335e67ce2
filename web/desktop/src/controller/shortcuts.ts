// How a key combination is written on this platform.

import { translate } from "../i18n/translate";
import { isMacDesktop } from "../bridge/platform";

const ARROW_WORDS: Readonly<Record<string, string>> = {
  ArrowUp: "shortcuts.keyUp",
  ArrowDown: "shortcuts.keyDown",
  ArrowLeft: "shortcuts.keyLeft",
  ArrowRight: "shortcuts.keyRight",
};
function keyWord(key: string): string {
  const catalogKey = ARROW_WORDS[key];
  return catalogKey ? translate(catalogKey) : key;
}

/** Ctrl+Shift+Z is ⇧⌘Z on a Mac and Ctrl+Shift+Z elsewhere. */
export function formatShortcut(combo: string, mac: boolean = isMacDesktop()): string {
  const parts = combo.split("+");
  const key = keyWord(parts[parts.length - 1]);
  const modifiers = parts.slice(0, -1);
  if (!mac) return [...modifiers, key].join("+");
  const symbols = [
    modifiers.includes("Alt") ? "⌥" : "",
    modifiers.includes("Shift") ? "⇧" : "",
    modifiers.includes("Ctrl") ? "⌘" : "",
  ].join("");
  return `${symbols}${key}`;
}
