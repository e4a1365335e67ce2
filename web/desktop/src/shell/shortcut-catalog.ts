// The keyboard shortcuts the About tab lists, in the order shown there.
export interface ShortcutEntry {
  combos: readonly string[];
  action: string;
}

export const shortcutCatalog: readonly ShortcutEntry[] = Object.freeze([
  { combos: ["Ctrl+N"], action: "shortcuts.newTask" },
  { combos: ["Ctrl+F"], action: "shortcuts.find" },
  { combos: ["Ctrl+,"], action: "shortcuts.settings" },
  { combos: ["Ctrl+Z"], action: "shortcuts.undo" },
  { combos: ["Ctrl+Y", "Ctrl+Shift+Z"], action: "shortcuts.redo" },
  { combos: ["Esc"], action: "shortcuts.escape" },
  { combos: ["Ctrl+Q"], action: "about.quit" },
  { combos: ["Alt+ArrowUp", "Alt+ArrowDown"], action: "shortcuts.moveVertical" },
  { combos: ["Alt+ArrowLeft", "Alt+ArrowRight"], action: "shortcuts.moveSideways" },
  { combos: ["Alt+Shift+ArrowUp", "Alt+Shift+ArrowDown"], action: "shortcuts.moveBetweenRows" },
]);
