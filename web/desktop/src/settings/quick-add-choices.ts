// The global Quick Add chords the shell can register, per platform. The setting keeps
// one of these values; anything else (a value saved on another platform, an old
// value) falls back to the platform's default.

import { isMacDesktop } from "../bridge/platform";

export interface QuickAddChoice {
  value: string;
  label: string;
}

const MAC_CHOICES: readonly QuickAddChoice[] = Object.freeze([
  { value: "ctrl+alt+space", label: "⌃⌥Space" },
  { value: "ctrl+alt+n", label: "⌃⌥N" },
  { value: "ctrl+shift+space", label: "⌃⇧Space" },
  { value: "off", label: "Off" },
]);

const OTHER_CHOICES: readonly QuickAddChoice[] = Object.freeze([
  { value: "ctrl+shift+n", label: "Ctrl+Shift+N" },
  { value: "ctrl+shift+space", label: "Ctrl+Shift+Space" },
  { value: "ctrl+shift+f9", label: "Ctrl+Shift+F9" },
  { value: "off", label: "Off" },
]);

/** The platform's choices, the default first. */
export function quickAddChoices(mac: boolean = isMacDesktop()): readonly QuickAddChoice[] {
  return mac ? MAC_CHOICES : OTHER_CHOICES;
}

export function defaultQuickAddChoice(mac: boolean = isMacDesktop()): string {
  return quickAddChoices(mac)[0].value;
}

export function normalizeQuickAddChoice(value: unknown, mac: boolean = isMacDesktop()): string {
  const choices = quickAddChoices(mac);
  return choices.some((c) => c.value === value) ? (value as string) : choices[0].value;
}
