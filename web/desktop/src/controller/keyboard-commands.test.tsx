// @vitest-environment jsdom
import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { handleKeyboardCommand, isTextEntryTarget, useKeyboardCommands, type KeyboardCommands } from "./keyboard-commands";
import { LiveAnnouncer } from "./live-announcer";

function commands(blocked = false): KeyboardCommands & Record<string, ReturnType<typeof vi.fn>> {
  return {
    isBlocked: vi.fn(() => blocked),
    onQuit: vi.fn(),
    onOpenSettings: vi.fn(),
    onQuickAdd: vi.fn(),
    onSearch: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    onEscape: vi.fn(),
  } as never;
}

function press(key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = {}, target: EventTarget = document.body) {
  const event = { key, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, shiftKey: !!mods.shift, target, preventDefault: vi.fn() };
  return event;
}

describe("keyboard commands", () => {
  it.each([
    ["q", { ctrl: true }, "onQuit", true],
    ["Q", { meta: true }, "onQuit", true],
    [",", { ctrl: true }, "onOpenSettings", true],
    ["n", { ctrl: true, shift: true }, "onQuickAdd", true],
    ["f", { meta: true }, "onSearch", true],
    ["z", { ctrl: true }, "onUndo", true],
    ["z", { ctrl: true, shift: true }, "onRedo", true],
    ["y", { ctrl: true }, "onRedo", true],
    ["Escape", { shift: true }, "onEscape", false],
  ] as const)("%s with %o runs %s", (key, mods, name, prevents) => {
    const c = commands();
    const event = press(key, mods);
    expect(handleKeyboardCommand(event, c)).toBe(true);
    expect(c[name]).toHaveBeenCalledTimes(1);
    expect(event.preventDefault).toHaveBeenCalledTimes(prevents ? 1 : 0);
  });

  it("leaves a text field its own keys, except Quit", () => {
    const input = document.createElement("input");
    const c = commands();
    expect(handleKeyboardCommand(press("z", { ctrl: true }, input), c)).toBe(false);
    expect(c.onUndo).not.toHaveBeenCalled();
    expect(handleKeyboardCommand(press("q", { ctrl: true }, input), c)).toBe(true);
    const editable = document.createElement("div");
    editable.setAttribute("contenteditable", "true");
    const inner = document.createElement("span");
    editable.append(inner);
    expect(isTextEntryTarget(inner)).toBe(true);
    expect(isTextEntryTarget(document.body)).toBe(false);
  });

  it("does nothing while a dialog is open, not even Quit or Escape", () => {
    const c = commands(true);
    expect(handleKeyboardCommand(press("q", { ctrl: true }), c)).toBe(false);
    expect(handleKeyboardCommand(press("Escape"), c)).toBe(false);
    expect(c.onQuit).not.toHaveBeenCalled();
    expect(c.onEscape).not.toHaveBeenCalled();
  });

  it("listens on the window with the latest callbacks until unmounted", () => {
    const first = commands();
    const second = commands();
    function Probe({ c }: { c: KeyboardCommands }) {
      useKeyboardCommands(c);
      return null;
    }
    const view = render(<Probe c={first} />);
    view.rerender(<Probe c={second} />);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true }));
    expect(first.onUndo).not.toHaveBeenCalled();
    expect(second.onUndo).toHaveBeenCalledTimes(1);
    view.unmount();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true }));
    expect(second.onUndo).toHaveBeenCalledTimes(1);
  });

  it("renders the polite live region", () => {
    const view = render(<LiveAnnouncer message="Done." />);
    const region = view.getByTestId("live-announcer");
    expect(region.getAttribute("aria-live")).toBe("polite");
    expect(region.getAttribute("aria-atomic")).toBe("true");
    expect(region.className).toBe("sr-only");
    expect(region.textContent).toBe("Done.");
  });
});
