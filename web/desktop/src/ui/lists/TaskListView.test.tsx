// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { rowCallbackMocks, task } from "../testing/tasks";
import { TaskListView, type TaskListViewProps } from "./TaskListView";
import { firstRows } from "../board/useRowWindow";

function list(overrides: Partial<TaskListViewProps>) {
  const props: TaskListViewProps = {
    view: "due",
    tasks: [],
    searching: false,
    today: "2025-03-10",
    editingTaskId: null,
    expandedNotes: new Set(),
    onReopen: vi.fn(),
    onOpenWeekReview: vi.fn(),
    ...rowCallbackMocks(),
    ...overrides,
  };
  const { container } = render(<TaskListView {...props} />);
  return { ...props, container };
}

describe("TaskListView", () => {
  it.each([
    ["due", false, "Due Soon", "Nothing is due in the next seven days."],
    ["schedule", false, "Recurring Tasks", "No recurring tasks yet."],
    ["completed", false, "Done", "No completed tasks yet."],
    ["other", false, "Tasks", "No tasks here yet."],
    ["due", true, "Due Soon", "No tasks match your search."],
  ])("%s (searching %s) reads %s / %s when empty", (view, searching, title, empty) => {
    list({ view, searching });
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe(title);
    expect(document.querySelector(".empty-state")?.textContent).toBe(empty);
  });

  it("groups the Due list under labelled regions with their sizes", () => {
    list({ tasks: [{ ...task("a", { due: "2025-03-10" }), dueBucket: "today" } as never] });
    // The region is named by its heading alone; the size follows the heading.
    const region = screen.getByRole("region", { name: "Today" });
    expect(region.querySelector(".due-bucket-count")?.textContent).toBe("1");
    expect(region.querySelector(".task-quadrant-tag")?.textContent).toBe("Eliminate");
  });

  it("the Done list counts the last seven days, reopens from the check and opens the week review", () => {
    const now = new Date(2025, 2, 10, 12);
    const props = list({
      view: "completed",
      now: () => now,
      tasks: [
        task("a", { completed: true, completedAt: new Date(2025, 2, 10, 9).toISOString() }),
        task("b", { completed: true, completedAt: new Date(2025, 1, 1).toISOString() }),
      ],
    });
    expect(document.querySelector(".list-count")?.textContent).toBe("This week: 1 done");
    fireEvent.click(screen.getByRole("button", { name: "Mark A not done" }));
    expect(props.onReopen).toHaveBeenCalledTimes(1);
    expect(props.onComplete).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Open week in review" }));
    expect(props.onOpenWeekReview).toHaveBeenCalledTimes(1);
    expect(screen.getAllByRole("region")[0].getAttribute("aria-label")).toBe("Today");
  });

  it("builds a long list from the top across its groups, always with the row being edited", () => {
    // Without layout nothing is measured, so only the first rows are built.
    const due = (id: string, bucket: string) => ({ ...task(id, { due: "2025-03-10" }), dueBucket: bucket }) as never;
    const tasks = [
      ...Array.from({ length: 5 }, (_, i) => due(`t${i}`, "today")),
      ...Array.from({ length: 95 }, (_, i) => due(`w${i}`, "next_7_days")),
    ];
    const { container } = list({ tasks, editingTaskId: "w90" });
    const built = Array.from(container.querySelectorAll("[data-task-id]")).map((row) => row.getAttribute("data-task-id"));
    expect(built.slice(0, 6)).toEqual(["t0", "t1", "t2", "t3", "t4", "w0"]);
    expect(built).toHaveLength(96);
    expect(built.at(-1)).toBe("w90");
    expect(screen.getByRole("region", { name: /Next 7 days/ }).querySelector(".due-bucket-count")?.textContent).toBe("95");
    expect(container.querySelector(".task-stack-rest")).toBeTruthy();
  });

  it("without a row to keep, builds the first rows and stands in for the rest", () => {
    const tasks = Array.from({ length: 60 }, (_, i) => task(`r${i}`, { recurrence: { frequency: "daily", interval: 1 } }));
    const { container } = list({ view: "schedule", tasks });
    expect(container.querySelectorAll("[data-task-id]")).toHaveLength(firstRows());
    const rest = container.querySelector<HTMLElement>(".task-stack-rest")!;
    expect(rest.getAttribute("aria-hidden")).toBe("true");
    expect(parseFloat(rest.style.height)).toBeGreaterThan(0);
  });
});
