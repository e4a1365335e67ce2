// Board order, positions of added tasks, moves by pointer and keyboard, and the selections
// behind the list views and the reminder scheduler. Pure functions over task lists: the
// input lists and records are never changed; changed records are copies.

import { addDays, dueBucketOf, localDayKey, parseInstant, recurrenceLabel, type DueBucket } from "./dates";
import {
  DEFAULT_MATRIX_ID,
  isOpenTask,
  isRecurring,
  normalizeMatrixId,
  normalizeQuadrant,
  toDateTime,
  type QuadrantId,
  type Task,
} from "./task";
import { textOf } from "./text";

export interface MoveRequest {
  taskId: string;
  /** The matrix shown; missing means the default matrix. */
  matrixId?: string;
  destinationQuadrant?: unknown;
  /** Place in the destination column counted without the moved task; absent: the end. */
  destinationIndex?: number;
  /** Stamped on every changed task when given. */
  updatedAt?: string;
}

export interface MoveResult<T extends Task = Task> {
  tasks: T[];
  changedTasks: T[];
  noOp: boolean;
}

export type MoveDirection = "up" | "down" | "left" | "right";

export interface KeyboardMoveOptions {
  matrixId?: string;
  shiftKey?: boolean;
}

export interface KeyboardTarget {
  destinationQuadrant: QuadrantId;
  destinationIndex: number;
}

export type DueTask = Task & { dueBucket: DueBucket };
export type RecurringTask = Task & { recurrenceBucket: string };
export type ReminderTask = Task & { reminderTargetAt: string };

export interface ReminderSummary {
  activeReminderCount: number;
  overdueReminderCount: number;
  /** Target of the earliest reminder not yet notified (may be in the past), or empty. */
  nextReminderAt: string;
  nextReminderTitle: string;
}

function positionOf(task: Pick<Task, "position">): number {
  const position = Number(task.position);
  return Number.isFinite(position) ? position : 0;
}

function byCreation(a: Task, b: Task): number {
  return textOf(a.createdAt).localeCompare(textOf(b.createdAt));
}

function byPosition(a: Task, b: Task): number {
  return positionOf(a) - positionOf(b) || byCreation(a, b);
}

// Whole-number positions in [-2^30, 2^30) sort as numbers, each one joined with the task's
// place in the list: position * 2^22 + place stays below 2^53, so it is exact. The engine
// sorts such numbers natively, several times faster than it calls a comparison, which a
// quadrant of thousands of tasks takes tens of thousands of times. Moves and new tasks
// give whole-number positions; any other position sorts by comparison.
const POSITION_OFFSET = 2 ** 30;
const PLACES = 2 ** 22;

/** Sorts `tasks` in place into board order, as a stable sort by `byPosition` does. */
function sortIntoBoardOrder<T extends Task>(tasks: T[]): T[] {
  const count = tasks.length;
  if (count < 2) return tasks;
  if (count > PLACES) return tasks.sort(byPosition);
  const keys = new Float64Array(count);
  for (let place = 0; place < count; place += 1) {
    const shifted = positionOf(tasks[place]) + POSITION_OFFSET;
    if (!Number.isInteger(shifted) || shifted < 0 || shifted >= 2 * POSITION_OFFSET) return tasks.sort(byPosition);
    keys[place] = shifted * PLACES + place;
  }
  keys.sort();
  const unsorted = tasks.slice();
  for (let index = 0; index < count; index += 1) tasks[index] = unsorted[keys[index] % PLACES];
  // Tasks of one position are now in list order; creation time orders them, stably.
  let runStart = 0;
  for (let index = 1; index <= count; index += 1) {
    if (index < count && Math.floor(keys[index] / PLACES) === Math.floor(keys[runStart] / PLACES)) continue;
    if (index - runStart > 1) {
      const run = tasks.slice(runStart, index).sort(byCreation);
      for (let offset = 0; offset < run.length; offset += 1) tasks[runStart + offset] = run[offset];
    }
    runStart = index;
  }
  return tasks;
}

/** Board order: ascending position, then creation time; a new list, the input unchanged. */
export function sortByPosition<T extends Task>(tasks: readonly T[]): T[] {
  return sortIntoBoardOrder([...tasks]);
}

export function tasksInMatrix<T extends Task>(tasks: readonly T[], matrixId: unknown = DEFAULT_MATRIX_ID): T[] {
  const wanted = normalizeMatrixId(matrixId);
  return tasks.filter((task) => normalizeMatrixId(task.matrixId) === wanted);
}

/** Open tasks in board order, of one quadrant and one matrix when those are given. */
export function activeTasks<T extends Task>(tasks: readonly T[], quadrant?: unknown, matrixId?: unknown): T[] {
  const inMatrix = matrixId === undefined || matrixId === null ? tasks : tasksInMatrix(tasks, matrixId);
  const wantedQuadrant = quadrant === undefined || quadrant === null ? null : normalizeQuadrant(quadrant);
  return sortByPosition(
    inMatrix.filter(
      (task) => isOpenTask(task) && (wantedQuadrant === null || normalizeQuadrant(task.quadrant) === wantedQuadrant),
    ),
  );
}

/**
 * The open tasks of the four quadrants in board order, of one matrix when it is given:
 * what `activeTasks` gives for each quadrant, from one pass over the tasks.
 */
export function boardColumns<T extends Task>(tasks: readonly T[], matrixId?: unknown): [T[], T[], T[], T[]] {
  const wanted = matrixId === undefined || matrixId === null ? null : normalizeMatrixId(matrixId);
  const columns: [T[], T[], T[], T[]] = [[], [], [], []];
  for (const task of tasks) {
    if (!isOpenTask(task) || (wanted !== null && normalizeMatrixId(task.matrixId) !== wanted)) continue;
    columns[normalizeQuadrant(task.quadrant) - 1].push(task);
  }
  for (const column of columns) sortIntoBoardOrder(column);
  return columns;
}

/** The position that puts a task at the end of a quadrant. */
export function nextPosition(tasks: readonly Task[], quadrant: unknown, matrixId: unknown = DEFAULT_MATRIX_ID): number {
  // A loop rather than Math.max(...): a quadrant of very many tasks would pass more
  // arguments than a call can take.
  let highest = Number.NEGATIVE_INFINITY;
  for (const task of activeTasks(tasks, quadrant, matrixId)) {
    const position = task.position;
    if (typeof position === "number" && Number.isFinite(position) && position > highest) highest = position;
  }
  return highest === Number.NEGATIVE_INFINITY ? 0 : highest + 1;
}

function findMovable<T extends Task>(tasks: readonly T[], taskId: unknown, matrixId: unknown): T | undefined {
  const id = textOf(taskId);
  const matrix = normalizeMatrixId(matrixId ?? DEFAULT_MATRIX_ID);
  return tasks.find(
    (task) => textOf(task.id) === id && isOpenTask(task) && normalizeMatrixId(task.matrixId) === matrix,
  );
}

export function moveTask<T extends Task>(tasks: readonly T[], request: MoveRequest): MoveResult<T> {
  const unchanged: MoveResult<T> = { tasks: [...tasks], changedTasks: [], noOp: true };
  const matrixId = request.matrixId ?? DEFAULT_MATRIX_ID;
  const moved = findMovable(tasks, request.taskId, matrixId);
  if (!moved) return unchanged;

  const sourceQuadrant = normalizeQuadrant(moved.quadrant);
  const destinationQuadrant = normalizeQuadrant(request.destinationQuadrant);
  const sameQuadrant = sourceQuadrant === destinationQuadrant;
  const sourceList = activeTasks(tasks, sourceQuadrant, matrixId);
  const destinationList = (sameQuadrant ? sourceList : activeTasks(tasks, destinationQuadrant, matrixId)).filter(
    (task) => task !== moved,
  );

  const requested = request.destinationIndex;
  const index = Number.isInteger(requested) ? (requested as number) : destinationList.length;
  const clamped = Math.min(Math.max(index, 0), destinationList.length);
  const newOrder = [...destinationList.slice(0, clamped), moved, ...destinationList.slice(clamped)];

  if (sameQuadrant && newOrder.every((task, i) => task === sourceList[i])) return unchanged;

  const places = new Map<T, { quadrant: QuadrantId; position: number }>();
  if (!sameQuadrant) {
    sourceList
      .filter((task) => task !== moved)
      .forEach((task, position) => places.set(task, { quadrant: sourceQuadrant, position }));
  }
  newOrder.forEach((task, position) => places.set(task, { quadrant: destinationQuadrant, position }));

  const changedTasks: T[] = [];
  const result = tasks.map((task) => {
    const place = places.get(task);
    if (!place) return task;
    if (Number(task.quadrant) === place.quadrant && Number(task.position) === place.position) return task;
    const copy: T = { ...task, quadrant: place.quadrant, position: place.position };
    if (request.updatedAt !== undefined) copy.updatedAt = request.updatedAt;
    changedTasks.push(copy);
    return copy;
  });
  return { tasks: result, changedTasks, noOp: false };
}

// Quadrant reached from each quadrant by a sideways or a Shift+vertical key.
const QUADRANT_NEIGHBOURS: Readonly<Record<QuadrantId, Partial<Record<MoveDirection, QuadrantId>>>> = {
  1: { right: 2, down: 3 },
  2: { left: 1, down: 4 },
  3: { right: 4, up: 1 },
  4: { left: 3, up: 2 },
};

export function keyboardMoveTarget(
  tasks: readonly Task[],
  taskId: unknown,
  direction: unknown,
  options: KeyboardMoveOptions = {},
): KeyboardTarget | null {
  const matrixId = options.matrixId ?? DEFAULT_MATRIX_ID;
  const task = findMovable(tasks, taskId, matrixId);
  if (!task) return null;
  const quadrant = normalizeQuadrant(task.quadrant);
  const column = activeTasks(tasks, quadrant, matrixId);
  const index = column.indexOf(task);
  if (index < 0) return null;

  const vertical = direction === "up" || direction === "down";
  if (vertical && !options.shiftKey) {
    const target = Math.min(Math.max(index + (direction === "up" ? -1 : 1), 0), column.length - 1);
    return target === index ? null : { destinationQuadrant: quadrant, destinationIndex: target };
  }
  if (!vertical && direction !== "left" && direction !== "right") return null;
  const destination = QUADRANT_NEIGHBOURS[quadrant][direction as MoveDirection];
  if (destination === undefined) return null;
  const destinationLength = activeTasks(tasks, destination, matrixId).length;
  return { destinationQuadrant: destination, destinationIndex: Math.min(index, destinationLength) };
}

export function completionStamp(task: Pick<Task, "completedAt" | "updatedAt">): string {
  return textOf(task.completedAt) || textOf(task.updatedAt) || "";
}

function scope<T extends Task>(tasks: readonly T[], matrixId: unknown): readonly T[] {
  return matrixId === undefined || matrixId === null ? tasks : tasksInMatrix(tasks, matrixId);
}

function instantMs(text: string): number {
  return parseInstant(text)?.getTime() ?? Number.NaN;
}

/**
 * Completed tasks newest first (board order among equal stamps); with a finite number of
 * days only those completed since that many calendar days before now.
 */
export function selectCompletedTasks<T extends Task>(
  tasks: readonly T[],
  now: Date = new Date(),
  days: number | null = 7,
  matrixId?: unknown,
): T[] {
  let done = scope(tasks, matrixId).filter(
    (task) => (task.completed || task.status === "completed") && completionStamp(task) !== "",
  );
  if (typeof days === "number" && Number.isFinite(days)) {
    const limit = new Date(now.getTime());
    limit.setDate(limit.getDate() - Math.max(Math.trunc(days), 0));
    done = done.filter((task) => instantMs(completionStamp(task)) >= limit.getTime());
  }
  // An unreadable stamp sorts as the oldest, so the comparison stays consistent.
  const stampOf = (task: T) => {
    const ms = instantMs(completionStamp(task));
    return Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms;
  };
  return sortByPosition(done).sort((a, b) => {
    const difference = stampOf(b) - stampOf(a);
    return Number.isNaN(difference) ? 0 : difference;
  });
}

/** Open tasks due from today through `days` days ahead (and overdue ones), in board order. */
export function selectDueTasks<T extends Task>(
  tasks: readonly T[],
  now: Date = new Date(),
  days = 7,
  includeOverdue = true,
  matrixId?: unknown,
): Array<T & { dueBucket: DueBucket }> {
  const today = localDayKey(now);
  const end = addDays(today, Math.max(Number.isFinite(days) ? days : 0, 0));
  const due = scope(tasks, matrixId).filter((task) => {
    if (!isOpenTask(task) || textOf(task.due) === "") return false;
    const day = textOf(task.due).slice(0, 10);
    return (includeOverdue && day < today) || (day >= today && day <= end);
  });
  return sortByPosition(due).map((task) => ({ ...task, dueBucket: dueBucketOf(task.due, today) }));
}

export function selectRecurringTasks<T extends Task>(
  tasks: readonly T[],
  includeInactive = false,
  matrixId?: unknown,
): Array<T & { recurrenceBucket: string }> {
  const recurring = scope(tasks, matrixId).filter(
    (task) => (includeInactive || (!task.completed && task.status === "active")) && isRecurring(task.recurrence),
  );
  return sortByPosition(recurring).map((task) => ({ ...task, recurrenceBucket: recurrenceLabel(task.recurrence) }));
}

/** The instant a task's reminder aims at: its snooze when readable, else its reminder time. */
function reminderTarget(task: Task): Date | null {
  return parseInstant(task.snoozedUntil) ?? parseInstant(task.reminderAt);
}

function notifiedFor(task: Task, target: Date): boolean {
  const notified = parseInstant(task.lastNotifiedAt);
  return notified !== null && notified.getTime() >= target.getTime();
}

export function selectDueReminders<T extends Task>(
  tasks: readonly T[],
  now: Date = new Date(),
): Array<T & { reminderTargetAt: string }> {
  const due: Array<{ task: T; target: Date }> = [];
  for (const task of sortByPosition(tasks)) {
    if (!isOpenTask(task) || !task.reminderEnabled) continue;
    const target = reminderTarget(task);
    if (!target || target.getTime() > now.getTime() || notifiedFor(task, target)) continue;
    due.push({ task, target });
  }
  return due.map(({ task, target }) => ({ ...task, reminderTargetAt: toDateTime(target) }));
}

export function summarizeReminders(tasks: readonly Task[], now: Date = new Date()): ReminderSummary {
  const summary: ReminderSummary = {
    activeReminderCount: 0,
    overdueReminderCount: 0,
    nextReminderAt: "",
    nextReminderTitle: "",
  };
  let nextTarget: Date | null = null;
  for (const task of tasks) {
    if (!isOpenTask(task) || !task.reminderEnabled) continue;
    const target = reminderTarget(task);
    if (!target) continue;
    summary.activeReminderCount += 1;
    if (notifiedFor(task, target)) continue;
    if (target.getTime() <= now.getTime()) summary.overdueReminderCount += 1;
    if (nextTarget === null || target.getTime() < nextTarget.getTime()) {
      nextTarget = target;
      summary.nextReminderAt = toDateTime(target);
      summary.nextReminderTitle = textOf(task.title) || "Task reminder";
    }
  }
  return summary;
}
