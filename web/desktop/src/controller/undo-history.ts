// Undo and redo as plain data. A step holds snapshots of the affected tasks before and
// after a change; applying it is the controller's business (through the vault, so an
// outside edit made in between is kept as a conflict copy). A request counter keeps an
// undo that was overtaken (a reset, a newer change, a vault switch) from moving steps.

import type { Task } from "../../../core";
import type { HistoryDirection, TaskChange } from "../../../markdown-store";

export type { HistoryDirection, TaskChange } from "../../../markdown-store";

export interface HistoryStep {
  changes: TaskChange[];
  mergeKey: string;
  recordedAt: number;
}

export type ApplyHistory = (
  step: HistoryStep,
  direction: HistoryDirection,
  isCurrent: () => boolean,
) => Promise<TaskChange[] | void | undefined> | TaskChange[] | void | undefined;

export interface UndoHistoryOptions {
  applyHistory: ApplyHistory;
  onError?: (direction: HistoryDirection, failure: unknown) => void;
  onApplied?: (direction: HistoryDirection, step: HistoryStep) => void;
  now?: () => number;
}

export const HISTORY_LIMIT = 50;
export const MERGE_WINDOW_MS = 5_000;

/** A deep copy that keeps every field of the record. */
export function copyTask<T extends Task | null | undefined>(task: T): T {
  return (task === null || task === undefined ? task : structuredClone(task)) as T;
}

function deepEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.hasOwn(b, k) && deepEqual((a as never)[k], (b as never)[k]));
}

function withoutFileStamps(task: Task): Record<string, unknown> {
  const { mtimeMs: _m, contentHash: _h, ...rest } = task as Task & { contentHash?: string };
  return rest;
}

function hashOf(task: Task | null | undefined): string {
  return (task as { contentHash?: string } | null | undefined)?.contentHash ?? "";
}

export function sameTaskState(a: Task | null | undefined, b: Task | null | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const ha = hashOf(a);
  const hb = hashOf(b);
  if (ha && hb) return ha === hb;
  return deepEqual(withoutFileStamps(a), withoutFileStamps(b));
}

/** The changes between two task lists, for the given ids or for every id. */
export function diffTaskLists(before: readonly Task[], after: readonly Task[], ids?: readonly string[] | null): TaskChange[] {
  const left = new Map(before.map((t) => [t.id, t]));
  const right = new Map(after.map((t) => [t.id, t]));
  const order = ids
    ? [...new Set(ids)]
    : [...new Set([...before.map((t) => t.id), ...after.map((t) => t.id).filter((id) => !left.has(id))])];
  const changes: TaskChange[] = [];
  for (const id of order) {
    const a = left.get(id) ?? null;
    const b = right.get(id) ?? null;
    if (sameTaskState(a, b)) continue;
    changes.push({ id, before: copyTask(a), after: copyTask(b) });
  }
  return changes;
}

/** Older changes first; a newer change of the same task keeps the older `before`. */
export function mergeTaskChanges(older: readonly TaskChange[], newer: readonly TaskChange[]): TaskChange[] {
  const merged = older.map((c) => ({ ...c }));
  for (const change of newer) {
    const index = merged.findIndex((c) => c.id === change.id);
    if (index >= 0) merged[index] = { id: change.id, before: merged[index].before, after: change.after };
    else merged.push({ ...change });
  }
  return merged;
}

/** The task list with each change's target side put in place (local mode). */
export function applyHistoryInMemory(tasks: readonly Task[], changes: readonly TaskChange[], direction: HistoryDirection): Task[] {
  const list = [...tasks];
  for (const change of changes) {
    const target = direction === "undo" ? change.before : change.after;
    const index = list.findIndex((t) => t.id === change.id);
    if (!target) {
      if (index >= 0) list.splice(index, 1);
    } else if (index >= 0) {
      list[index] = copyTask(target);
    } else {
      list.push(copyTask(target));
    }
  }
  return list;
}

function pushLimited(stack: HistoryStep[], step: HistoryStep): HistoryStep[] {
  const next = [...stack, step];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

export interface UndoHistorySnapshot {
  canUndo: boolean;
  canRedo: boolean;
  historyBusy: boolean;
}

export class UndoHistory {
  private undoStack: HistoryStep[] = [];
  private redoStack: HistoryStep[] = [];
  private busy = false;
  private counter = 0;
  private snapshot: UndoHistorySnapshot = { canUndo: false, canRedo: false, historyBusy: false };
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;

  constructor(private readonly options: UndoHistoryOptions) {
    this.now = options.now ?? (() => Date.now());
  }

  getSnapshot = (): UndoHistorySnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get canUndo(): boolean {
    return this.snapshot.canUndo;
  }

  get canRedo(): boolean {
    return this.snapshot.canRedo;
  }

  get historyBusy(): boolean {
    return this.busy;
  }

  /** The stacks, oldest first (for tests and diagnostics). */
  stacks(): { undo: readonly HistoryStep[]; redo: readonly HistoryStep[] } {
    return { undo: this.undoStack, redo: this.redoStack };
  }

  recordChanges = (changes: readonly TaskChange[], options: { mergeKey?: string } = {}): void => {
    if (changes.length === 0) return;
    this.cancelRunning();
    const now = this.now();
    const key = options.mergeKey ?? "";
    const top = this.undoStack[this.undoStack.length - 1];
    if (key && top && top.mergeKey === key && now - top.recordedAt <= MERGE_WINDOW_MS && this.redoStack.length === 0) {
      this.undoStack = [
        ...this.undoStack.slice(0, -1),
        { changes: mergeTaskChanges(top.changes, changes), mergeKey: key, recordedAt: now },
      ];
    } else {
      this.undoStack = pushLimited(this.undoStack, { changes: [...changes], mergeKey: key, recordedAt: now });
    }
    this.redoStack = [];
    this.publish();
  };

  /** Brings the snapshots up to date after a write that made no step of its own. */
  rebaseHistory = (changes: readonly TaskChange[]): void => {
    const usable = changes.filter((c) => c.before && hashOf(c.before) && c.after);
    if (usable.length === 0) return;
    const rebase = (step: HistoryStep, side: "before" | "after"): HistoryStep => {
      let touched = false;
      const next = step.changes.map((change) => {
        const snapshot = change[side];
        const match = usable.find((r) => r.id === change.id && hashOf(snapshot) !== "" && hashOf(snapshot) === hashOf(r.before));
        if (!match) return change;
        touched = true;
        return { ...change, [side]: copyTask(match.after) };
      });
      return touched ? { ...step, changes: next } : step;
    };
    this.undoStack = this.undoStack.map((s) => rebase(s, "after"));
    this.redoStack = this.redoStack.map((s) => rebase(s, "before"));
  };

  resetHistory = (): void => {
    this.cancelRunning();
    this.undoStack = [];
    this.redoStack = [];
    this.publish();
  };

  undo = (): Promise<boolean> => this.apply("undo");

  redo = (): Promise<boolean> => this.apply("redo");

  private cancelRunning(): void {
    if (!this.busy) return;
    this.counter++;
    this.busy = false;
  }

  private async apply(direction: HistoryDirection): Promise<boolean> {
    if (this.busy) return false;
    const source = direction === "undo" ? this.undoStack : this.redoStack;
    const step = source[source.length - 1];
    if (!step) return false;
    const request = ++this.counter;
    const isCurrent = () => this.counter === request;
    this.busy = true;
    this.publish();
    try {
      const answer = await this.options.applyHistory(step, direction, isCurrent);
      if (!isCurrent()) return false;
      const applied: HistoryStep = { ...step, changes: Array.isArray(answer) ? answer : step.changes, mergeKey: "" };
      if (direction === "undo") {
        this.undoStack = this.undoStack.slice(0, -1);
        this.redoStack = pushLimited(this.redoStack, applied);
      } else {
        this.redoStack = this.redoStack.slice(0, -1);
        this.undoStack = pushLimited(this.undoStack, applied);
      }
      this.options.onApplied?.(direction, applied);
      return true;
    } catch (failure) {
      if (isCurrent()) this.options.onError?.(direction, failure);
      return false;
    } finally {
      if (isCurrent()) {
        this.busy = false;
        this.publish();
      }
    }
  }

  private publish(): void {
    const next = {
      canUndo: !this.busy && this.undoStack.length > 0,
      canRedo: !this.busy && this.redoStack.length > 0,
      historyBusy: this.busy,
    };
    const prev = this.snapshot;
    if (prev.canUndo === next.canUndo && prev.canRedo === next.canRedo && prev.historyBusy === next.historyBusy) return;
    this.snapshot = next;
    for (const listener of [...this.listeners]) listener();
  }
}
