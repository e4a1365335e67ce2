// The window-wide keys. One keydown listener for the life of the root view, reading
// the latest callbacks, so re-renders never add or drop listeners.

import { useEffect, useRef } from "react";

export interface KeyboardCommands {
  /** A dialog is open: the window's keys are the dialog's. */
  isBlocked: () => boolean;
  onQuit: () => void;
  onOpenSettings: () => void;
  onQuickAdd: () => void;
  onSearch: () => void;
  onUndo: () => void;
  onRedo: () => void;
  onEscape: () => void;
}

/** A text field, a choice list, or anything inside an editable element. */
export function isTextEntryTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).matches !== "function") return false;
  const element = target as Element;
  return element.matches("input, textarea, select") || element.closest('[contenteditable="true"]') !== null;
}

type KeyEventLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "target" | "preventDefault">;

/** Runs the command of one key press; answers whether one ran. */
export function handleKeyboardCommand(event: KeyEventLike, commands: KeyboardCommands): boolean {
  if (commands.isBlocked()) return false;
  const command = event.ctrlKey || event.metaKey;
  const key = String(event.key ?? "").toLowerCase();
  const act = (run: () => void) => {
    event.preventDefault();
    run();
    return true;
  };
  if (command && key === "q" && !event.shiftKey) return act(commands.onQuit);
  if (isTextEntryTarget(event.target)) return false;
  if (command && key === ",") return act(commands.onOpenSettings);
  if (command && key === "n") return act(commands.onQuickAdd);
  if (command && key === "f") return act(commands.onSearch);
  if (command && key === "z" && !event.shiftKey) return act(commands.onUndo);
  if (command && (key === "y" || (key === "z" && event.shiftKey))) return act(commands.onRedo);
  if (key === "escape") {
    commands.onEscape();
    return true;
  }
  return false;
}

export function useKeyboardCommands(commands: KeyboardCommands): void {
  const latest = useRef(commands);
  latest.current = commands;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      handleKeyboardCommand(event, latest.current);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
