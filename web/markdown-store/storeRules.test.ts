import { buildTask, type Task } from "../core";
import { canonicalTaskPath } from "./naming";
import {
  UNEXPECTED_FILE,
  batchStoppedMessages,
  checkRestore,
  conflictEntry,
  isUnchangedOnDisk,
  mergeWriteResults,
  planHistoryWrites,
  refreshHistoryChanges,
  resolveDuplicates,
  restoreFailureMessages,
  sortTrashEntries,
  trashDateLabel,
  trashEntry,
  writeResultMessages,
  type TaskWriteResult,
} from "./storeRules";
import { serializeTaskFile } from "./taskFile";

const clock = () => new Date("2024-07-01T12:00:00.000Z");

function task(fields: Partial<Task> & { id: string }): Task {
  return buildTask({ title: fields.id, createdAt: "2024-05-01T09:30:00.000Z", ...fields }, clock);
}

function result(fields: Partial<TaskWriteResult> = {}): TaskWriteResult {
  return {
    written: true,
    taskTitle: "T",
    protectedPath: "Tasks/active/old.md",
    canonicalPath: "Tasks/active/new.md",
    conflictPath: "",
    displacedPath: "",
    contentHash: "h",
    mtimeMs: 5,
    ...fields,
  };
}

describe("resolveDuplicates", () => {
  it("shows the copy at the canonical path and reports the others in listing order", () => {
    const canonical = task({ id: "a" });
    canonical.path = canonicalTaskPath(canonical, clock);
    const other = { ...canonical, path: "Tasks/x.md" };
    const third = { ...canonical, path: "Archive/y.md" };
    const single = task({ id: "b", path: "Tasks/b.md" });
    const listing = resolveDuplicates([other, single, canonical, third], undefined, clock);
    expect(listing.tasks).toEqual([single, canonical]);
    expect(listing.errors).toEqual([
      `Tasks/x.md: This is a second copy of a task already shown from ${canonical.path}. The app leaves both files unchanged. Keep one and delete the other.`,
      `Archive/y.md: This is a second copy of a task already shown from ${canonical.path}. The app leaves both files unchanged. Keep one and delete the other.`,
    ]);
  });

  it.each([
    [["Tasks/active/b.md", "Tasks/a.md"], "Tasks/a.md"],
    [["Tasks/c.md", "Tasks/b.md"], "Tasks/b.md"],
  ])("without a canonical copy keeps the shortest, then smallest path of %j", (paths, kept) => {
    const listing = resolveDuplicates(paths.map((path) => task({ id: "a", path })), undefined, clock);
    expect(listing.tasks.map((t) => t.path)).toEqual([kept]);
  });
});

describe("write results", () => {
  it("reports a conflict before a displaced copy and asks for a re-read", () => {
    const both = result({ conflictPath: "Tasks/active/old.conflict-1.md", displacedPath: "Tasks/active/new.conflict-1.md" });
    expect(writeResultMessages(["earlier"], [both])).toEqual([
      "earlier",
      "External change detected for Tasks/active/old.md. Preserved the external version at Tasks/active/old.conflict-1.md. Saved the app version at Tasks/active/new.md.",
      "Another file was already at Tasks/active/new.md. Preserved it at Tasks/active/new.conflict-1.md before saving there.",
    ]);
    expect(mergeWriteResults({ tasks: [], errors: [] }, [{ task: task({ id: "a" }), writeResult: both }])).toEqual({
      reread: true,
    });
  });

  it("reports every conflict copy a write kept, the first one included once", () => {
    const two = result({
      conflictPath: "Tasks/active/old.conflict-1.md",
      conflictPaths: ["Tasks/active/old.conflict-1.md", "Tasks/active/new.conflict-2.md"],
    });
    expect(writeResultMessages([], [two])).toEqual([
      "External change detected for Tasks/active/old.md. Preserved the external version at Tasks/active/old.conflict-1.md. Saved the app version at Tasks/active/new.md.",
      "External change detected for Tasks/active/old.md. Preserved the external version at Tasks/active/new.conflict-2.md. Saved the app version at Tasks/active/new.md.",
    ]);
  });

  it("reports a file deleted elsewhere by title, else by path", () => {
    expect(writeResultMessages([], [result({ written: false }), result({ written: false, taskTitle: "" })])).toEqual([
      '"T" was deleted outside the app, so this change was not saved.',
      '"Tasks/active/old.md" was deleted outside the app, so this change was not saved.',
    ]);
    expect(mergeWriteResults({ tasks: [], errors: [] }, [{ task: task({ id: "a" }), writeResult: result({ written: false }) }]))
      .toEqual({ reread: true });
    expect(mergeWriteResults(null, [])).toEqual({ reread: true });
  });

  it("folds a clean write into the listing, sorted by path, errors kept", () => {
    const a = task({ id: "a", path: "Tasks/active/z.md" });
    const b = task({ id: "b", path: "Tasks/active/m.md" });
    const renamed = { ...a, title: "Renamed" };
    const merged = mergeWriteResults({ tasks: [a, b], errors: ["line"] }, [
      { task: renamed, writeResult: result({ canonicalPath: "Tasks/active/a.md", contentHash: "new", mtimeMs: 9 }) },
    ]);
    expect(merged).toEqual({
      reread: false,
      tasks: [{ ...renamed, path: "Tasks/active/a.md", contentHash: "new", mtimeMs: 9 }, b],
      errors: ["line"],
    });
  });

  it("names the failing task of a stopped batch or a failed restore", () => {
    const failing = task({ id: "c", path: "Tasks/c.md" });
    expect(batchStoppedMessages([], [], failing, new Error("disk full"))).toEqual([
      "Task reorder stopped while writing Tasks/c.md: disk full",
    ]);
    expect(restoreFailureMessages(["x"], [{ task: { ...failing, path: "", title: "" }, error: {} }])).toEqual([
      "x",
      "Could not restore c: Unknown write failure The other tasks were restored.",
    ]);
  });
});

describe("trash and conflict entries", () => {
  const text = serializeTaskFile(task({ id: "a", title: "Alpha" }));

  it("parses entries and orders them newest first, then by name", () => {
    const entries = [
      trashEntry("b--deleted-1714555800.md", text),
      trashEntry("nostamp.md", "junk"),
      trashEntry("a--deleted-1714555800.md", text),
      trashEntry("c--deleted-1714555900000.md", text),
    ];
    expect(sortTrashEntries(entries).map((entry) => entry.name)).toEqual([
      "c--deleted-1714555900000.md",
      "b--deleted-1714555800.md",
      "a--deleted-1714555800.md",
      "nostamp.md",
    ]);
    expect(entries[1]).toMatchObject({ task: null, error: "Task file is missing YAML frontmatter.", deletedAt: "" });
    expect(trashDateLabel("")).toBe("");
    // Shown in local time; zones with quarter-hour offsets or far from UTC change the minute and the day.
    const local = new Date("2024-05-01T09:30:00.000Z");
    const month = local.toLocaleString("en-US", { month: "short" });
    const minute = String(local.getMinutes()).padStart(2, "0");
    expect(trashDateLabel(local.toISOString())).toMatch(new RegExp(`^Deleted ${month} ${local.getDate()}, \\d{1,2}:${minute}`));
  });

  it("refuses restores whose task is live or whose place is taken", () => {
    const entry = trashEntry("a--deleted-1.md", text);
    const restoredPath = canonicalTaskPath(entry.task as Task, clock);
    expect(checkRestore(entry, [], clock)).toEqual({ relativePath: restoredPath });
    expect(checkRestore(entry, [task({ id: "a", title: "Live" })], clock)).toEqual({
      error: "“Alpha” is already in your tasks.",
    });
    expect(checkRestore(entry, [task({ id: "other", path: restoredPath })], clock)).toEqual({
      error: "Another task file is already where “Alpha” goes back to.",
    });
    expect(checkRestore({ task: null, error: "" }, [], clock)).toEqual({ error: "This file is not a task." });
  });

  it("lists the fields a conflict copy changes", () => {
    const live = task({ id: "a", title: "Alpha" });
    const copy = serializeTaskFile({ ...live, quadrant: 1, tags: ["x"], notes: "n" });
    expect(conflictEntry("Tasks/a.conflict-1.md", copy, [live]).differences).toEqual(["quadrant", "tags", "notes"]);
    expect(conflictEntry("Tasks/a.conflict-1.md", serializeTaskFile(live), [live]).differences).toEqual([]);
    expect(conflictEntry("Tasks/b.conflict-1.md", "junk", [live])).toMatchObject({
      task: null,
      live: null,
      differences: [],
      error: "Task file is missing YAML frontmatter.",
    });
  });
});

describe("history plans", () => {
  const before = task({ id: "a", title: "Before", contentHash: "hb" } as Partial<Task> & { id: string });
  const after = { ...before, title: "After", contentHash: "ha" };

  it("removes a created task on undo and writes it back on redo", () => {
    const live = { ...after, path: "Tasks/active/x.md" };
    const change = { id: "a", before: null, after };
    expect(planHistoryWrites([live], [change], "undo", clock)).toEqual({ removals: [live], writes: [], unchanged: [] });
    expect(planHistoryWrites([], [change], "redo", clock).writes).toEqual([
      { task: after, previousTask: null, expectedContentHash: "" },
    ]);
  });

  it("expects the other side's hash, or an unexpected file when it has none", () => {
    const live = { ...after, path: "Tasks/active/x.md" };
    expect(planHistoryWrites([live], [{ id: "a", before, after }], "undo", clock).writes[0].expectedContentHash).toBe("ha");
    expect(planHistoryWrites([live], [{ id: "a", before, after: null }], "undo", clock).writes[0].expectedContentHash).toBe(
      UNEXPECTED_FILE,
    );
  });

  it("leaves out writes whose target is already on disk", () => {
    const live = { ...before, path: canonicalTaskPath(before, clock) };
    expect(isUnchangedOnDisk(before, live, clock)).toBe(true);
    expect(isUnchangedOnDisk(before, { ...live, path: "Tasks/elsewhere.md" }, clock)).toBe(false);
    expect(planHistoryWrites([live], [{ id: "a", before, after }], "undo", clock).unchanged).toHaveLength(1);
  });

  it("refreshes the applied side from the fresh listing", () => {
    const fresh = { ...before, contentHash: "fresh" };
    const change = { id: "a", before, after };
    expect(refreshHistoryChanges([change], "undo", [fresh])).toEqual([{ id: "a", before: fresh, after }]);
    expect(refreshHistoryChanges([{ id: "a", before: null, after }], "undo", [fresh])).toEqual([
      { id: "a", before: null, after },
    ]);
  });
});
