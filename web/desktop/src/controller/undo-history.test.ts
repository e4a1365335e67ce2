import { describe, expect, it, vi } from "vitest";
import { buildTask, type Task } from "../../../core";
import {
  applyHistoryInMemory,
  diffTaskLists,
  mergeTaskChanges,
  UndoHistory,
  type HistoryStep,
  type TaskChange,
} from "./undo-history";
import { WriteQueue } from "./write-queue";

const clock = () => new Date("2024-05-01T09:30:00.000Z");
const task = (id: string, fields: Partial<Task> = {}): Task => buildTask({ id, title: id, ...fields }, clock);
const change = (id: string, n = 0): TaskChange => ({ id, before: task(id, { notes: `${n}` }), after: task(id, { notes: `${n + 1}` }) });

describe("write queue", () => {
  it("runs jobs one after the other and keeps going past a failure", async () => {
    const queue = new WriteQueue();
    const order: string[] = [];
    let release = () => {};
    const first = queue.enqueue(
      () =>
        new Promise<string>((resolve) => {
          order.push("first starts");
          release = () => resolve("one");
        }),
    );
    const second = queue.enqueue(() => {
      order.push("second");
      throw new Error("boom");
    });
    const third = queue.enqueue(() => {
      order.push("third");
      return 3;
    });
    await Promise.resolve();
    expect(order).toEqual(["first starts"]);
    release();
    await expect(first).resolves.toBe("one");
    await expect(second).rejects.toThrow("boom");
    await expect(third).resolves.toBe(3);
    expect(order).toEqual(["first starts", "second", "third"]);
    await expect(queue.settled()).resolves.toBeUndefined();
  });
});

describe("diffTaskLists", () => {
  it("reports created, changed and deleted tasks in order, skipping equal ones", () => {
    const a = task("a");
    const b = task("b");
    const c = task("c");
    const b2 = { ...b, title: "B" };
    const changes = diffTaskLists([a, b, c], [a, b2, task("d")]);
    expect(changes.map((ch) => [ch.id, ch.before?.title ?? null, ch.after?.title ?? null])).toEqual([
      ["b", "b", "B"],
      ["c", "c", null],
      ["d", null, "d"],
    ]);
    expect(changes[0].after).not.toBe(b2);
    expect(diffTaskLists([a, b], [a, b2], ["b", "b", "zz"])).toHaveLength(1);
  });

  it("compares by content hash when both have one, else by fields without the file stamps", () => {
    const a = { ...task("a"), contentHash: "h1", mtimeMs: 1 };
    expect(diffTaskLists([a], [{ ...a, title: "other", mtimeMs: 2 }])).toHaveLength(0);
    expect(diffTaskLists([a], [{ ...a, contentHash: "h2" }])).toHaveLength(1);
    expect(diffTaskLists([a], [{ ...a, contentHash: undefined, mtimeMs: 9 } as Task])).toHaveLength(0);
  });
});

describe("history helpers", () => {
  it("merges newer changes into older ones", () => {
    const merged = mergeTaskChanges([change("a", 0), change("b", 0)], [change("a", 5), change("c", 0)]);
    expect(merged.map((c) => [c.id, c.before?.notes, c.after?.notes])).toEqual([
      ["a", "0", "6"],
      ["b", "0", "1"],
      ["c", "0", "1"],
    ]);
  });

  it("applies a step in memory", () => {
    const list = [task("a", { notes: "1" }), task("b")];
    const changes: TaskChange[] = [change("a", 0), { id: "b", before: null, after: task("b") }, { id: "c", before: task("c"), after: null }];
    expect(applyHistoryInMemory(list, changes, "undo").map((t) => [t.id, t.notes])).toEqual([
      ["a", "0"],
      ["c", ""],
    ]);
  });
});

describe("UndoHistory", () => {
  const make = (apply = vi.fn<(step: HistoryStep) => TaskChange[] | undefined>(() => undefined)) => {
    let now = 0;
    const onError = vi.fn();
    const onApplied = vi.fn();
    const history = new UndoHistory({ applyHistory: (step) => apply(step), onError, onApplied, now: () => now });
    return { history, onError, onApplied, apply, tick: (ms: number) => (now += ms) };
  };

  it("keeps the newest fifty steps", async () => {
    const { history } = make();
    for (let i = 0; i < 51; i++) history.recordChanges([change(`t${i}`)]);
    expect(history.stacks().undo).toHaveLength(50);
    expect(history.stacks().undo[0].changes[0].id).toBe("t1");
    for (let i = 0; i < 50; i++) expect(await history.undo()).toBe(true);
    expect(await history.undo()).toBe(false);
    expect(history.stacks().redo.at(-1)!.changes[0].id).toBe("t1");
  });

  it("merges notes edits of one task while no pause exceeds five seconds", () => {
    const { history, tick } = make();
    history.recordChanges([change("a", 0)], { mergeKey: "notes:a" });
    tick(3_000);
    history.recordChanges([change("a", 1)], { mergeKey: "notes:a" });
    tick(4_000);
    history.recordChanges([change("a", 2)], { mergeKey: "notes:a" });
    expect(history.stacks().undo).toHaveLength(1);
    expect(history.stacks().undo[0].changes[0]).toMatchObject({ before: { notes: "0" }, after: { notes: "3" } });
    tick(5_100);
    history.recordChanges([change("a", 3)], { mergeKey: "notes:a" });
    history.recordChanges([change("b", 0)], { mergeKey: "notes:b" });
    history.recordChanges([change("b", 1)]);
    expect(history.stacks().undo).toHaveLength(4);
  });

  it("moves steps between the stacks, and a new change clears redo", async () => {
    const { history, onApplied } = make();
    history.recordChanges([change("a")], { mergeKey: "notes:a" });
    expect(await history.undo()).toBe(true);
    expect(history.canRedo).toBe(true);
    expect(onApplied).toHaveBeenCalledWith("undo", expect.objectContaining({ mergeKey: "" }));
    // A redo stack that is not empty never lets a change merge into the undo top.
    history.recordChanges([change("b")]);
    expect(history.canRedo).toBe(false);
    expect(await history.redo()).toBe(false);
  });

  it("keeps the answered changes as the applied step", async () => {
    const refreshed = [{ id: "a", before: task("a", { notes: "fresh" }), after: task("a") }];
    const { history } = make(vi.fn(() => refreshed));
    history.recordChanges([change("a")]);
    await history.undo();
    expect(history.stacks().redo[0].changes).toBe(refreshed);
  });

  it("leaves the stacks alone on failure and reports it", async () => {
    const { history, onError } = make(
      vi.fn(() => {
        throw "disk full";
      }),
    );
    history.recordChanges([change("a")]);
    expect(await history.undo()).toBe(false);
    expect(onError).toHaveBeenCalledWith("undo", "disk full");
    expect(history.stacks().undo).toHaveLength(1);
    expect(history.historyBusy).toBe(false);
  });

  it("drops the outcome of an undo overtaken by a new change or a reset", async () => {
    let finish: (v: undefined) => void = () => {};
    const apply = vi.fn((_step: HistoryStep) => new Promise<undefined>((resolve) => (finish = resolve)));
    const history = new UndoHistory({ applyHistory: apply });
    history.recordChanges([change("a")]);
    const running = history.undo();
    expect(history.historyBusy).toBe(true);
    expect(history.canUndo).toBe(false);
    expect(await history.redo()).toBe(false);
    history.recordChanges([change("b")]);
    expect(history.historyBusy).toBe(false);
    finish(undefined);
    expect(await running).toBe(false);
    expect(history.stacks().undo.map((s) => s.changes[0].id)).toEqual(["a", "b"]);
    expect(history.stacks().redo).toHaveLength(0);
  });

  it("rebases snapshots after a write that made no step", async () => {
    const { history } = make();
    const v0 = { ...task("a"), contentHash: "h0" };
    const v1 = { ...task("a"), contentHash: "h1" };
    const v2 = { ...task("a", { lastNotifiedAt: "x" }), contentHash: "h2" };
    history.recordChanges([{ id: "a", before: v0, after: v1 }]);
    history.rebaseHistory([{ id: "a", before: v1, after: v2 }]);
    history.rebaseHistory([{ id: "a", before: task("a"), after: v2 }]);
    expect(history.stacks().undo[0].changes[0]).toMatchObject({ before: { contentHash: "h0" }, after: { contentHash: "h2" } });
    await history.undo();
    history.rebaseHistory([{ id: "a", before: v0, after: { ...v0, contentHash: "h3" } }]);
    expect(history.stacks().redo[0].changes[0]).toMatchObject({ before: { contentHash: "h3" }, after: { contentHash: "h2" } });
  });
});
