// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Task } from "../../../../core";
import { rowCallbackMocks, task } from "../testing/tasks";
import { TaskRow, type TaskRowProps } from "./TaskRow";

function renderRow(props: Partial<TaskRowProps> = {}, subject: Task = task("a", { quadrant: 2, tags: ["work"] })) {
  const handlers = rowCallbackMocks();
  const drag = { onDragPress: vi.fn(), onDragMove: vi.fn(), onDragEnd: vi.fn(), onKeyboardMove: vi.fn() };
  const utils = render(<TaskRow task={subject} today="2025-03-10" dragEnabled drag={drag} {...handlers} {...props} />);
  return { ...utils, handlers, drag, row: utils.container.querySelector("article")! };
}

function setReducedMotion(reduced: boolean | null) {
  if (reduced === null) {
    // @ts-expect-error: a web view without media queries
    delete window.matchMedia;
    return;
  }
  window.matchMedia = ((query: string) => ({ matches: reduced && query.includes("reduce") })) as unknown as typeof window.matchMedia;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  setReducedMotion(false);
});

describe("TaskRow completion", () => {
  it("with reduced motion completes in the same click", () => {
    setReducedMotion(true);
    const { handlers } = renderRow();
    fireEvent.click(screen.getByRole("button", { name: "Mark A done" }));
    expect(handlers.onComplete).toHaveBeenCalledTimes(1);
  });

  it.each([[false], [null]])("otherwise waits 220 ms and ignores a second click (reduced motion: %s)", (reduced) => {
    setReducedMotion(reduced);
    const { handlers, row } = renderRow();
    const check = screen.getByRole("button", { name: "Mark A done" });
    fireEvent.click(check);
    expect(row.classList.contains("is-completing")).toBe(true);
    fireEvent.click(check);
    act(() => {
      vi.advanceTimersByTime(219);
    });
    expect(handlers.onComplete).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(handlers.onComplete).toHaveBeenCalledTimes(1);
  });

  it("a row leaving the screen during the wait still completes", () => {
    const { handlers, unmount } = renderRow();
    fireEvent.click(screen.getByRole("button", { name: "Mark A done" }));
    unmount();
    expect(handlers.onComplete).toHaveBeenCalledTimes(1);
  });

  it("a failing completion enables the row again", async () => {
    setReducedMotion(true);
    const { handlers, row } = renderRow();
    handlers.onComplete.mockRejectedValueOnce(new Error("disk full"));
    fireEvent.click(screen.getByRole("button", { name: "Mark A done" }));
    await act(async () => {
      await Promise.resolve();
    });
    expect(row.classList.contains("is-completing")).toBe(false);
    expect((screen.getByRole("button", { name: "Mark A done" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("TaskRow keys", () => {
  it.each([
    [{ key: "F2" }, "onRequestEdit"],
    [{ key: "Delete" }, "onDelete"],
    [{ key: "Enter" }, "onToggleNotes"],
    [{ key: "ContextMenu" }, "onContextMenu"],
    [{ key: "F10", shiftKey: true }, "onContextMenu"],
  ] as const)("%j calls %s", (init, name) => {
    const { handlers, row } = renderRow();
    fireEvent.keyDown(row, init);
    expect(handlers[name]).toHaveBeenCalledTimes(1);
  });

  it("opens the menu from the keyboard under the row", () => {
    const { handlers, row } = renderRow();
    row.getBoundingClientRect = () => ({ left: 40, top: 10, bottom: 50, right: 300, width: 260, height: 40 }) as DOMRect;
    fireEvent.keyDown(row, { key: "ContextMenu" });
    expect(handlers.onContextMenu.mock.calls[0][0]).toMatchObject({ x: 56, y: 50, row });
  });

  it.each([
    [{ key: "ArrowUp", altKey: true }, "up", false],
    [{ key: "ArrowLeft", altKey: true }, "left", false],
    [{ key: "ArrowDown", altKey: true, shiftKey: true }, "down", true],
  ])("%j asks for a keyboard move", (init, direction, shift) => {
    const { drag, row } = renderRow();
    fireEvent.keyDown(row, init);
    expect(drag.onKeyboardMove).toHaveBeenCalledWith(expect.objectContaining({ id: "a" }), direction, shift);
  });

  it("ignores keys aimed at a control inside the row, and F2 in the Done list", () => {
    const { handlers } = renderRow();
    fireEvent.keyDown(screen.getByRole("button", { name: "Mark A done" }), { key: "Delete" });
    expect(handlers.onDelete).not.toHaveBeenCalled();
    const done = renderRow({ completedView: true, dragEnabled: false }, task("b", { completed: true }));
    fireEvent.keyDown(done.row, { key: "F2" });
    expect(done.handlers.onRequestEdit).not.toHaveBeenCalled();
  });

  it("a tag click searches for the tag and does not reach the row", () => {
    const { handlers } = renderRow();
    fireEvent.doubleClick(screen.getByRole("button", { name: "Show tasks tagged work" }));
    fireEvent.click(screen.getByRole("button", { name: "Show tasks tagged work" }));
    expect(handlers.onTagClick).toHaveBeenCalledWith("work");
    expect(handlers.onToggleNotes).toHaveBeenCalledTimes(1);
  });

  it("carries the shortcuts and the quadrant colour", () => {
    const { row } = renderRow();
    expect(row.getAttribute("aria-keyshortcuts")).toContain("Alt+Shift+ArrowDown");
    expect(row.getAttribute("data-task-id")).toBe("a");
    expect(row.style.getPropertyValue("--q")).toBe("var(--q2)");
  });
});

describe("TaskRow title editing", () => {
  it.each([
    ["Escape", "changed", "A"],
    ["Enter", "   ", "A"],
    ["Enter", "  New title  ", "New title"],
  ])("%s with %j reports %j", (key, typed, expected) => {
    const { handlers } = renderRow({ editing: true });
    const input = screen.getByRole("textbox", { name: "Edit task title: A" });
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.keyDown(input, { key });
    fireEvent.blur(input);
    expect(handlers.onEditDone).toHaveBeenCalledTimes(1);
    expect(handlers.onEditDone.mock.calls[0][1]).toBe(expected);
  });
});

describe("TaskRow notes", () => {
  it("saves once after the pause, and at once when the editor goes away", () => {
    const { handlers, rerender } = renderRow({ notesOpen: true });
    const area = screen.getByRole("textbox", { name: "Notes for A" });
    fireEvent.change(area, { target: { value: "one" } });
    fireEvent.change(area, { target: { value: "one two" } });
    act(() => {
      vi.advanceTimersByTime(400);
    });
    expect(handlers.onNotesChange).toHaveBeenCalledTimes(1);
    expect(handlers.onNotesChange.mock.calls[0][1]).toBe("one two");
    fireEvent.change(area, { target: { value: "one two three" } });
    rerender(<TaskRow task={task("a")} today="2025-03-10" notesOpen={false} {...handlers} />);
    expect(handlers.onNotesChange).toHaveBeenCalledTimes(2);
    expect(handlers.onNotesChange.mock.calls[1][1]).toBe("one two three");
  });

  it("closes on Escape with the typed text saved, and gives the row the focus", () => {
    const { handlers, container } = renderRow({ notesOpen: true });
    const area = screen.getByRole("textbox", { name: "Notes for A" });
    area.focus();
    fireEvent.change(area, { target: { value: "call back" } });
    fireEvent.keyDown(area, { key: "Escape" });
    expect(handlers.onNotesChange).toHaveBeenCalledTimes(1);
    expect(handlers.onNotesChange.mock.calls[0][1]).toBe("call back");
    expect(handlers.onToggleNotes).toHaveBeenCalledWith("a");
    expect(document.activeElement).toBe(container.querySelector('[data-task-id="a"]'));
  });

  it("does not send text equal to the task's notes", () => {
    const { handlers } = renderRow({ notesOpen: true }, task("a", { notes: "same" }));
    const area = screen.getByRole("textbox", { name: "Notes for A" });
    fireEvent.change(area, { target: { value: "same" } });
    fireEvent.blur(area);
    expect(handlers.onNotesChange).not.toHaveBeenCalled();
  });
});

describe("TaskRow variants", () => {
  it("the Done list shows a filled check that reopens, and a delete button", () => {
    const { handlers } = renderRow(
      { completedView: true, dragEnabled: false },
      task("b", { completed: true, completedAt: "2025-03-10T08:05:00.000Z" }),
    );
    fireEvent.click(screen.getByRole("button", { name: "Mark B not done" }));
    expect(handlers.onComplete).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Delete B" }));
    expect(handlers.onDelete).toHaveBeenCalledTimes(1);
  });

  it("the due pill speaks its date and opens the date dialog", () => {
    const { handlers } = renderRow({}, task("c", { due: "2025-03-11" }));
    fireEvent.click(screen.getByRole("button", { name: "Change due date for C. Current due date: Tomorrow" }));
    expect(handlers.onDate).toHaveBeenCalledTimes(1);
  });

  it("shows the cadence as a glyph on the board and as a pill in the Recurring list", () => {
    const repeating = task("d", { recurrence: { frequency: "weekly", interval: 2 } });
    renderRow({ repeatIndicator: "glyph" }, repeating);
    expect([screen.queryAllByRole("img", { name: "Every 2 weeks" }).length, document.querySelector(".task-repeat-pill")]).toEqual([1, null]);
    renderRow({ repeatIndicator: "label", dragEnabled: false }, repeating);
    expect(document.querySelector(".task-repeat-pill")?.textContent).toBe("Every 2 weeks");
  });

  it("renders outside text as text", () => {
    renderRow({}, task("e", { title: "<img src=x onerror=alert(1)>" }));
    expect(document.querySelector("img")).toBeNull();
    expect(document.querySelector(".task-title")?.textContent).toBe("<img src=x onerror=alert(1)>");
  });
});
