// The content of the CSV and JSON exports of every task. The native side only asks where
// to save the text and writes it.

import { QUADRANT_NAMES, toDateTime, type QuadrantId, type Task } from "./task";
import { getOwn, isKeyMap, textOf } from "./text";

export const EXPORT_COLUMNS = [
  "id",
  "title",
  "quadrant",
  "quadrant_name",
  "matrix",
  "status",
  "due",
  "due_time",
  "reminder_at",
  "recurrence",
  "priority",
  "tags",
  "notes",
  "created_at",
  "updated_at",
  "completed_at",
] as const;
export type ExportColumn = (typeof EXPORT_COLUMNS)[number];

export interface ExportRow {
  id: string;
  title: string;
  quadrant: number;
  quadrant_name: string;
  matrix: string;
  status: string;
  due: string;
  due_time: string;
  reminder_at: string;
  recurrence: string;
  priority: string;
  tags: string[];
  notes: string;
  created_at: string;
  updated_at: string;
  completed_at: string;
}

/** An entry of the user's matrix list; only `id` and `name` are read here. */
export interface ExportMatrix {
  readonly id: unknown;
  readonly name?: unknown;
}

export type MatrixNames = ReadonlyMap<string, string>;

/** Names by id; a later entry with the same id replaces an earlier one. */
export function matrixNamesById(matrices: readonly ExportMatrix[]): Map<string, string> {
  return new Map(matrices.map((matrix) => [textOf(matrix.id), textOf(matrix.name)]));
}

/** The rule as the export writes it: the stored frequency word, with "every N" when N > 1. */
export function exportRecurrenceText(rule: unknown): string {
  if (!isKeyMap(rule)) return "";
  const frequency = textOf(getOwn(rule, "frequency"));
  if (frequency === "") return "";
  const interval = getOwn(rule, "interval");
  const number = interval === undefined || interval === null || interval === "" ? Number.NaN : Number(interval);
  const n = Number.isNaN(number) || number === 0 ? 1 : number;
  return n === 1 ? frequency : `every ${n} ${frequency}`;
}

export function toExportRow(task: Task, names: MatrixNames): ExportRow {
  const quadrant = Number(task.quadrant);
  const matrixId = textOf(task.matrixId);
  return {
    id: textOf(task.id),
    title: textOf(task.title),
    quadrant,
    quadrant_name: QUADRANT_NAMES[quadrant as QuadrantId] ?? "",
    matrix: names.get(matrixId) || matrixId,
    status: task.completed ? "completed" : textOf(task.status) || "active",
    due: textOf(task.due),
    due_time: textOf(task.dueTime),
    reminder_at: task.reminderEnabled ? textOf(task.reminderAt) : "",
    recurrence: exportRecurrenceText(task.recurrence),
    priority: textOf(task.priority) || "normal",
    tags: Array.isArray(task.tags) ? task.tags.map((tag) => textOf(tag)) : [],
    notes: textOf(task.notes),
    created_at: textOf(task.createdAt),
    updated_at: textOf(task.updatedAt),
    completed_at: textOf(task.completedAt),
  };
}

// Characters a spreadsheet skips before it decides that a cell holds a formula: Unicode
// white space (\s lacks U+0085, the next-line character) and the zero-width characters.
const INVISIBLE_LEAD = /^[\s\u0085\u200B\u200C\u200D\u2060\uFEFF]*/;
const FORMULA_START = /^[=+\-@\uFF1D\uFF0B\uFF0D\uFF20]/;

/**
 * One CSV cell. A text a spreadsheet would run as a formula gets a leading single quote,
 * so an exported title cannot run anything in the program that opens the file.
 */
export function csvCell(value: unknown): string {
  let text = textOf(value);
  const startsWithControl = /^[\t\r\n]/.test(text);
  if (startsWithControl || FORMULA_START.test(text.replace(INVISIBLE_LEAD, ""))) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

const BYTE_ORDER_MARK = "\uFEFF";

export function tasksToCsv(tasks: readonly Task[], matrices: readonly ExportMatrix[]): string {
  const names = matrixNamesById(matrices);
  const lines = [EXPORT_COLUMNS.join(",")];
  for (const task of tasks) {
    const row = toExportRow(task, names);
    lines.push(
      EXPORT_COLUMNS.map((column) => {
        const value = row[column];
        return csvCell(Array.isArray(value) ? value.join(", ") : value);
      }).join(","),
    );
  }
  return `${BYTE_ORDER_MARK}${lines.join("\r\n")}\r\n`;
}

export function tasksToJson(tasks: readonly Task[], matrices: readonly ExportMatrix[], now: Date = new Date()): string {
  const names = matrixNamesById(matrices);
  const document = {
    schema_version: 1,
    exported_at: toDateTime(now),
    matrices: matrices.map((matrix) => ({ id: textOf(matrix.id), name: textOf(matrix.name) })),
    tasks: tasks.map((task) => toExportRow(task, names)),
  };
  return `${JSON.stringify(document, null, 2)}\n`;
}
