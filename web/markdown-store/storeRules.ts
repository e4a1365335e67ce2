// The rules every vault kind shares: which of several files with one task id is shown,
// what a write reports, when a write can be folded into the last listing, how trash and
// conflict copies are presented and when a restore is refused, and the write plan of an
// undo or redo. The file mechanics belong to the adapters.

import { systemClock, type Clock, type Task } from "../core";
import { currentLocale, translate } from "../i18n/translate";
import { canonicalTaskPath, samePath, trashDeletedAt } from "./naming";
import { parseTaskFile, serializeTaskFile } from "./taskFile";
import { formatVaultMessage } from "./vaultMessages";

/** The tasks of a vault as last read, and the lines to show about it. */
export interface VaultListing {
  tasks: Task[];
  errors: string[];
}

/** The outcome of writing one task file. */
export interface TaskWriteResult {
  /** False when nothing was written because the file had been deleted outside the app. */
  written: boolean;
  taskTitle: string;
  /** The path whose content was checked against the expected hash. */
  protectedPath: string;
  canonicalPath: string;
  /** The copy kept of an outside change, or empty. */
  conflictPath: string;
  /**
   * Every copy kept of an outside change, when the write kept more than one (another
   * program saved again while it ran); the first is `conflictPath`.
   */
  conflictPaths?: string[];
  /** The copy kept of a different file that sat at the canonical path, or empty. */
  displacedPath: string;
  contentHash: string;
  mtimeMs: number;
}

export interface WrittenItem {
  task: Task;
  writeResult: TaskWriteResult;
}

export interface TrashEntry {
  name: string;
  content: string;
  deletedAt: string;
  task: Task | null;
  error: string;
}

export const CONFLICT_FIELDS = [
  "title",
  "quadrant",
  "completed",
  "due",
  "dueTime",
  "reminderAt",
  "priority",
  "tags",
  "matrixId",
  "notes",
] as const;
export type ConflictField = (typeof CONFLICT_FIELDS)[number];

/** Catalog keys of the compared fields' labels. */
export const CONFLICT_FIELD_LABELS: Readonly<Record<ConflictField, string>> = Object.freeze({
  title: "field.title",
  quadrant: "field.quadrant",
  completed: "field.completed",
  due: "field.due",
  dueTime: "field.dueTime",
  reminderAt: "field.reminderAt",
  priority: "field.priority",
  tags: "field.tags",
  matrixId: "field.matrixId",
  notes: "field.notes",
});

export interface ConflictEntry {
  path: string;
  content: string;
  task: Task | null;
  /** The listed task with the copy's id, or none. */
  live: Task | null;
  error: string;
  differences: ConflictField[];
}

/** One undo or redo step's change of a task; a missing side is a task that did not exist. */
export interface TaskChange {
  id: string;
  before: Task | null;
  after: Task | null;
}

export type HistoryDirection = "undo" | "redo";

export interface PlannedWrite {
  task: Task;
  previousTask: Task | null;
  expectedContentHash: string;
}

export interface WritePlan {
  removals: Task[];
  writes: PlannedWrite[];
  unchanged: PlannedWrite[];
}

export interface WriteFailure {
  task: Task;
  error: unknown;
}

/** An expected hash no file has: any file found in the way is kept as a conflict copy. */
export const UNEXPECTED_FILE = "unexpected-file";

export const NOT_A_TASK = "This file is not a task.";
const UNKNOWN_TASK = "unknown task";
const UNKNOWN_FAILURE = "Unknown write failure";

export function alreadyLiveText(title: string): string {
  return `“${title}” is already in your tasks.`;
}

export function placeTakenText(title: string): string {
  return `Another task file is already where “${title}” goes back to.`;
}

type PathOf = (task: Task) => string;
const ownPath: PathOf = (task) => task.path ?? "";

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function primaryCopy(group: readonly Task[], pathOf: PathOf = ownPath, clock: Clock = systemClock): Task {
  const canonical = group.find((task) => samePath(pathOf(task), canonicalTaskPath(task, clock)));
  if (canonical) return canonical;
  return [...group].sort((a, b) => pathOf(a).length - pathOf(b).length || compareText(pathOf(a), pathOf(b)))[0];
}

/** One task per id; every further file of an id is reported and left as it is. */
export function resolveDuplicates(
  tasks: readonly Task[],
  pathOf: PathOf = ownPath,
  clock: Clock = systemClock,
): VaultListing {
  // Ids are nearly always unique: only the ids found twice get a group.
  const seen = new Set<string>();
  const groups = new Map<string, Task[]>();
  for (const task of tasks) {
    if (!seen.has(task.id)) seen.add(task.id);
    else groups.set(task.id, []);
  }
  if (groups.size === 0) return { tasks: [...tasks], errors: [] };
  for (const task of tasks) groups.get(task.id)?.push(task);
  const primaries = new Map<string, Task>();
  const kept: Task[] = [];
  const errors: string[] = [];
  for (const task of tasks) {
    const group = groups.get(task.id);
    if (!group) {
      kept.push(task);
      continue;
    }
    let primary = primaries.get(task.id);
    if (!primary) {
      primary = primaryCopy(group, pathOf, clock);
      primaries.set(task.id, primary);
    }
    if (task === primary) kept.push(task);
    else errors.push(formatVaultMessage("duplicate", { path: pathOf(task), primaryPath: pathOf(primary) }));
  }
  return { tasks: kept, errors };
}

export function writeResultMessages(errors: readonly string[], results: readonly TaskWriteResult[]): string[] {
  const lines = [...errors];
  for (const result of results) {
    if (!result.written) {
      lines.push(formatVaultMessage("deletedElsewhere", { title: result.taskTitle || result.protectedPath }));
      continue;
    }
    const conflictPaths = result.conflictPaths?.length
      ? result.conflictPaths
      : result.conflictPath
        ? [result.conflictPath]
        : [];
    for (const conflictPath of conflictPaths) {
      lines.push(
        formatVaultMessage("externalChange", {
          path: result.protectedPath,
          conflictPath,
          savedPath: result.canonicalPath,
        }),
      );
    }
    if (result.displacedPath) {
      lines.push(formatVaultMessage("displaced", { path: result.canonicalPath, displacedPath: result.displacedPath }));
    }
  }
  return lines;
}

export function sortByPath<T extends { path?: string }>(tasks: readonly T[]): T[] {
  return [...tasks].sort((a, b) => compareText(a.path ?? "", b.path ?? ""));
}

export type MergeOutcome = { reread: true } | { reread: false; tasks: Task[]; errors: string[] };

/**
 * Folds written tasks into the last listing, or asks for a full read when the listing can
 * no longer be trusted (a copy was kept, a file was gone, or there is no listing).
 */
export function mergeWriteResults(listing: VaultListing | null | undefined, items: readonly WrittenItem[]): MergeOutcome {
  const untrusted = items.some(
    ({ writeResult }) => writeResult.conflictPath || writeResult.displacedPath || !writeResult.written,
  );
  if (untrusted || !listing || !Array.isArray(listing.tasks)) return { reread: true };
  const byId = new Map<string, Task>();
  for (const task of listing.tasks) byId.set(task.id, task);
  for (const { task, writeResult } of items) {
    byId.set(task.id, {
      ...task,
      path: writeResult.canonicalPath,
      contentHash: writeResult.contentHash || "",
      mtimeMs: Number(writeResult.mtimeMs) || 0,
    });
  }
  return { reread: false, tasks: sortByPath([...byId.values()]), errors: [...(listing.errors ?? [])] };
}

/** The message of a failure, whatever form it was raised in; empty when it has none. */
export function failureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  return "";
}

export function trashEntry(name: string, content: string): TrashEntry {
  const deletedAt = trashDeletedAt(name);
  try {
    return { name, content, deletedAt, task: parseTaskFile(content), error: "" };
  } catch (error) {
    return { name, content, deletedAt, task: null, error: failureText(error) || NOT_A_TASK };
  }
}

export function sortTrashEntries(entries: readonly TrashEntry[]): TrashEntry[] {
  return [...entries].sort((a, b) => compareText(b.deletedAt, a.deletedAt) || compareText(b.name, a.name));
}

export function trashDateLabel(deletedAt: string): string {
  if (!deletedAt) return "";
  const instant = new Date(deletedAt);
  if (Number.isNaN(instant.getTime())) return "";
  const date = new Intl.DateTimeFormat(currentLocale(), {
    month: "short",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
  }).format(instant);
  return translate("trash.deletedAt", { date });
}

export type RestoreCheck = { relativePath: string } | { error: string };

export function checkRestore(
  entry: { task: Task | null; error?: string },
  liveTasks: readonly Task[],
  clock: Clock = systemClock,
): RestoreCheck {
  const task = entry.task;
  if (!task) return { error: entry.error || NOT_A_TASK };
  if (liveTasks.some((live) => live.id === task.id)) return { error: alreadyLiveText(task.title) };
  const relativePath = canonicalTaskPath(task, clock);
  if (liveTasks.some((live) => samePath(live.path, relativePath))) return { error: placeTakenText(task.title) };
  return { relativePath };
}

function comparable(value: unknown): string {
  return JSON.stringify(value === undefined ? "" : value);
}

export function conflictEntry(path: string, content: string, liveTasks: readonly Task[]): ConflictEntry {
  let task: Task | null = null;
  let error = "";
  try {
    task = parseTaskFile(content, path);
  } catch (failure) {
    error = failureText(failure) || NOT_A_TASK;
  }
  const live = task ? (liveTasks.find((candidate) => candidate.id === task.id) ?? null) : null;
  const differences =
    task && live ? CONFLICT_FIELDS.filter((field) => comparable(task[field]) !== comparable(live[field])) : [];
  return { path, content, task, live, error, differences };
}

/** True when the live file already holds exactly what writing `target` would put there. */
export function isUnchangedOnDisk(target: Task, current: Task | null, clock: Clock = systemClock): boolean {
  if (!current || !current.path) return false;
  try {
    if (current.path !== canonicalTaskPath(target, clock)) return false;
    return serializeTaskFile(target, target.frontmatter) === serializeTaskFile(current, current.frontmatter);
  } catch {
    return false;
  }
}

export function planHistoryWrites(
  liveTasks: readonly Task[],
  changes: readonly TaskChange[],
  direction: HistoryDirection,
  clock: Clock = systemClock,
): WritePlan {
  const live = new Map<string, Task>();
  for (const task of liveTasks) live.set(task.id, task);
  const plan: WritePlan = { removals: [], writes: [], unchanged: [] };
  for (const change of changes) {
    const target = direction === "undo" ? change.before : change.after;
    const expected = direction === "undo" ? change.after : change.before;
    const current = live.get(change.id) ?? null;
    if (!target) {
      if (current) plan.removals.push(current);
      continue;
    }
    const expectedContentHash = current
      ? expected?.contentHash || UNEXPECTED_FILE
      : (expected?.contentHash ?? "");
    const item: PlannedWrite = { task: target, previousTask: current, expectedContentHash };
    (isUnchangedOnDisk(target, current, clock) ? plan.unchanged : plan.writes).push(item);
  }
  return plan;
}

export function refreshHistoryChanges(
  changes: readonly TaskChange[],
  direction: HistoryDirection,
  freshTasks: readonly Task[],
): TaskChange[] {
  const fresh = new Map<string, Task>();
  for (const task of freshTasks) fresh.set(task.id, task);
  const side = direction === "undo" ? "before" : "after";
  return changes.map((change) => {
    const applied = change[side];
    const replacement = applied ? fresh.get(change.id) : undefined;
    return replacement ? { ...change, [side]: replacement } : change;
  });
}

function identity(task: Partial<Task> | null | undefined): string {
  return task?.path || task?.title || task?.id || UNKNOWN_TASK;
}

function detail(error: unknown): string {
  const text = typeof error === "number" || typeof error === "boolean" ? String(error) : "";
  return failureText(error) || text || UNKNOWN_FAILURE;
}

export function restoreFailureMessages(errors: readonly string[], failures: readonly WriteFailure[]): string[] {
  return [
    ...errors,
    ...failures.map((failure) =>
      formatVaultMessage("restoreFailed", { identity: identity(failure.task), detail: detail(failure.error) }),
    ),
  ];
}

export function batchStoppedMessages(
  errors: readonly string[],
  results: readonly TaskWriteResult[],
  failingTask: Task,
  error: unknown,
): string[] {
  return [
    ...writeResultMessages(errors, results),
    formatVaultMessage("batchStopped", { identity: identity(failingTask), detail: detail(error) }),
  ];
}
