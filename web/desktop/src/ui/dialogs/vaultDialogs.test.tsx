// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DEFAULT_TRANSLATOR } from "../../i18n/translate";
import { task } from "../testing/tasks";
import { ConflictCopiesDialog, conflictValueText } from "./ConflictCopiesDialog";
import { TrashDialog } from "./TrashDialog";

describe("TrashDialog", () => {
  const live = task("live", { title: "Live one" });
  const gone = task("gone", { title: "Gone one", quadrant: 3 });
  const entries = [
    { name: "gone--deleted-1.md", deletedAt: "2025-03-09T10:00:00.000Z", task: gone, error: "" },
    { name: "live--deleted-2.md", deletedAt: "", task: live, error: "" },
    { name: "broken--deleted-3.md", deletedAt: "", task: null, error: "Task file is missing a frontmatter id." },
  ];

  it("offers Restore only for readable tasks that are not live, then reads the list again", async () => {
    const listTrash = vi.fn(async () => entries);
    const onRestore = vi.fn(async () => {});
    render(<TrashDialog listTrash={listTrash} liveTaskIds={new Set(["live"])} onRestore={onRestore} onClose={vi.fn()} />);
    expect(screen.getByRole("status").textContent).toBe("Reading the trash...");
    await screen.findByText("Gone one");
    expect(screen.getByText("Live one").closest(".trash-row")?.textContent).toContain("Already in your tasks");
    expect(screen.getByText("broken--deleted-3.md").closest(".trash-row")?.querySelector(".row-note")?.textContent).toBe("This file is not a task the app can read: Task file is missing a frontmatter id.");
    expect(screen.getAllByRole("button", { name: /^Restore/ })).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Restore Gone one" }));
    expect(screen.getByRole("button", { name: "Restore Gone one" }).textContent).toBe("Restoring...");
    await waitFor(() => expect(listTrash).toHaveBeenCalledTimes(2));
    expect(onRestore).toHaveBeenCalledWith(entries[0]);
  });

  it("shows a failed restore in its problem line", async () => {
    const onRestore = vi.fn(async () => Promise.reject(new Error("A task already has that file.")));
    render(<TrashDialog listTrash={async () => entries.slice(0, 1)} liveTaskIds={new Set()} onRestore={onRestore} onClose={vi.fn()} />);
    fireEvent.click(await screen.findByRole("button", { name: "Restore Gone one" }));
    expect((await screen.findByRole("alert")).textContent).toBe("A task already has that file.");
  });

  it("says when the trash is empty or could not be read", async () => {
    const { unmount } = render(<TrashDialog listTrash={async () => []} liveTaskIds={new Set()} onRestore={vi.fn()} onClose={vi.fn()} />);
    await screen.findByText("The trash is empty.");
    unmount();
    render(<TrashDialog listTrash={() => Promise.reject({})} liveTaskIds={new Set()} onRestore={vi.fn()} onClose={vi.fn()} />);
    expect((await screen.findByRole("alert")).textContent).toBe("The trash could not be read.");
  });
});

describe("ConflictCopiesDialog", () => {
  it("shows the identical note and both actions for a copy matching its task", async () => {
    const live = task("a", { title: "Report" });
    const onKeepCopy = vi.fn(async () => {});
    render(
      <ConflictCopiesDialog
        listCopies={async () => [{ path: "Tasks/active/a.conflict-1.md", task: live, live, error: "", differences: [] }]}
        onKeepCopy={onKeepCopy}
        onKeepCurrent={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    await screen.findByText("The copy matches the task in every field shown here.");
    fireEvent.click(screen.getByRole("button", { name: "Keep the copy of Report" }));
    await act(async () => {});
    expect(onKeepCopy).toHaveBeenCalledTimes(1);
  });

  it("compares the differing fields in order and cuts long values", async () => {
    const live = task("a", { title: "Report", notes: "x".repeat(300), quadrant: 1 });
    const copy = task("a", { title: "Report v2", notes: "short", quadrant: 2 });
    render(
      <ConflictCopiesDialog
        listCopies={async () => [{ path: "p.md", task: copy, live, error: "", differences: ["notes", "title", "quadrant"] }]}
        onKeepCopy={vi.fn()}
        onKeepCurrent={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    const table = await screen.findByRole("table", { name: "Differences for Report" });
    const rows = Array.from(table.querySelectorAll("tbody tr")).map((row) => row.querySelector("th")!.textContent);
    expect(rows).toEqual(["Title", "Quadrant", "Notes"]);
    expect(conflictValueText("notes", live, DEFAULT_TRANSLATOR.t)).toBe(`${"x".repeat(240)}…`);
    expect(conflictValueText("completed", live, DEFAULT_TRANSLATOR.t)).toBe("No");
    expect(conflictValueText("tags", task("b", { tags: ["a", "b"] }), DEFAULT_TRANSLATOR.t)).toBe("#a #b");
  });

  it("offers only moving an unreadable copy to the trash", async () => {
    render(
      <ConflictCopiesDialog
        listCopies={async () => [{ path: "bad.md", task: null, live: null, error: "Task file is missing YAML frontmatter.", differences: [] }]}
        onKeepCopy={vi.fn()}
        onKeepCurrent={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    await screen.findByRole("button", { name: "Move bad.md to the trash" });
    expect(screen.queryByText("Keep this copy")).toBeNull();
  });
});
