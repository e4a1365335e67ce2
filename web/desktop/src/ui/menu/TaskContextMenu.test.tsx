// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { TaskContextMenu, type TaskContextMenuProps } from "./TaskContextMenu";

function menu(overrides: Partial<TaskContextMenuProps> = {}) {
  const props: TaskContextMenuProps = {
    x: 10,
    y: 10,
    taskTitle: "Call Bob",
    onDismiss: vi.fn(),
    onEdit: vi.fn(),
    onNotes: vi.fn(),
    onDate: vi.fn(),
    onTagsPriority: vi.fn(),
    onOpenMarkdown: vi.fn(),
    onRevealFile: vi.fn(),
    onDelete: vi.fn(),
    moveQuadrantTargets: [1, 3, 4],
    moveMatrixTargets: [],
    onMoveToQuadrant: vi.fn(),
    onMoveToMatrix: vi.fn(),
    ...overrides,
  };
  render(<TaskContextMenu {...props} />);
  return props;
}

const names = () => screen.getAllByRole("menuitem").map((item) => item.getAttribute("aria-label") ?? item.textContent);

describe("TaskContextMenu", () => {
  it("lists the other quadrants and no matrices for a quadrant 2 task of the only matrix", () => {
    menu();
    expect(screen.getByRole("menu").getAttribute("aria-label")).toBe("Actions for Call Bob");
    expect(names()).toEqual([
      "Edit",
      "Notes",
      "Date & reminder",
      "Tags & priority",
      "Open task file",
      "Show in folder",
      "Move to Q1 Do First",
      "Move to Q3 Delegate",
      "Move to Q4 Eliminate",
      "Delete",
    ]);
  });

  it("begins with Mark as not done for a completed task and lists other matrices by name", () => {
    const props = menu({ onReopen: vi.fn(), moveMatrixTargets: [{ id: "work", label: "Work" }] });
    expect(names()[0]).toBe("Mark as not done");
    fireEvent.click(screen.getByRole("menuitem", { name: "Move to Work matrix" }));
    expect(props.onMoveToMatrix).toHaveBeenCalledWith("work");
  });

  it("focuses the first item, wraps with the arrows, and dismisses on Escape or Tab", () => {
    const props = menu({ moveQuadrantTargets: [] });
    const items = screen.getAllByRole("menuitem");
    expect(document.activeElement).toBe(items[0]);
    fireEvent.keyDown(items[0], { key: "ArrowUp" });
    expect(document.activeElement).toBe(items[items.length - 1]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(items[0]);
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    expect(document.activeElement?.textContent).toBe("Delete");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(props.onDismiss).toHaveBeenCalledTimes(2);
  });

  it("keeps a menu opened in the bottom-right corner inside the window", () => {
    window.innerWidth = 800;
    window.innerHeight = 600;
    menu({ x: 795, y: 595 });
    const element = screen.getByRole("menu");
    // jsdom measures nothing, so the menu counts as 0 × 0 once drawn.
    expect(element.style.left).toBe("792px");
    expect(element.style.top).toBe("592px");
  });

  it("uses the generic name for an untitled task", () => {
    menu({ taskTitle: "" });
    expect(screen.getByRole("menu").getAttribute("aria-label")).toBe("Task actions");
  });
});
