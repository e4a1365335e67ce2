// The vault's fixed layout, the one place each task file belongs (its canonical path), how
// paths are compared, the deletion time kept in a trash file's name, and the matrix list.

import { cutCodeUnits, localDayKey, systemClock, textOf, trimChar, type Clock, type Task } from "../core";

export const VAULT_PATHS = Object.freeze({
  tasks: "Tasks",
  active: "Tasks/active",
  completed: "Tasks/completed",
  archive: "Archive",
  metadata: ".priomark",
  trash: ".priomark/trash",
  matrices: ".priomark/matrices.json",
});

/** The folders an opened vault must have, in the order they are made. */
export const LAYOUT_FOLDERS: readonly string[] = [
  VAULT_PATHS.active,
  VAULT_PATHS.completed,
  VAULT_PATHS.archive,
  VAULT_PATHS.trash,
];

/** The folders whose task files are read, in reading order. */
export const TASK_FOLDERS: readonly string[] = [VAULT_PATHS.tasks, VAULT_PATHS.archive];

export const MATRICES_SCHEMA_VERSION = 1;
const SLUG_MAX = 60;
const ID_PART_MAX = 8;
const MATRIX_NAME_MAX = 40;

const DAY_PREFIX = /^(\d{4})-(\d{2})-(\d{2})(?:$|T)/;

/** The day a stored date-time names, as written, when it is a real date; else `fallback`. */
export function createdDay(text: unknown, fallback: string): string {
  const value = textOf(text);
  const match = DAY_PREFIX.exec(value);
  if (!match) return fallback;
  const [, year, month, day] = match.map(Number);
  const check = new Date(0);
  check.setUTCFullYear(year, month - 1, day);
  const real = check.getUTCFullYear() === year && check.getUTCMonth() === month - 1 && check.getUTCDate() === day;
  return real ? value.slice(0, 10) : fallback;
}

export function taskSlug(title: unknown): string {
  const slug = (textOf(title) || "task")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "")
    .slice(0, SLUG_MAX);
  return slug || "task";
}

/** FNV-1a over the text's UTF-16 code units, in base 36, seven characters. */
export function fnv1aBase36(text: string): string {
  let hash = 0x811c9dc5;
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(36).padStart(7, "0");
}

export function taskIdPart(id: unknown): string {
  const text = textOf(id) || "task";
  const safe = trimChar(text.replace(/[^A-Za-z0-9_-]+/g, "-"), "-");
  if (safe !== "" && safe === text) return text.slice(0, ID_PART_MAX);
  return `h${fnv1aBase36(text)}`;
}

type NamedTask = Pick<Task, "id" | "title" | "status" | "completed" | "createdAt" | "completedAt">;

export function canonicalTaskPath(task: NamedTask, clock: Clock = systemClock): string {
  const today = localDayKey(clock());
  const created = createdDay(task.createdAt, today);
  const name = `${created}-${taskSlug(task.title)}--${taskIdPart(task.id)}.md`;
  if (task.status === "archived") return `${VAULT_PATHS.archive}/${name}`;
  if (task.completed || task.status === "completed") {
    return `${VAULT_PATHS.completed}/${createdDay(task.completedAt, created).slice(0, 7)}/${name}`;
  }
  return `${VAULT_PATHS.active}/${name}`;
}

/**
 * The comparison form of a vault path. Linux file systems tell letter case apart, and so
 * does the native write; comparing without case would take two files for one.
 */
export function pathKey(path: unknown): string {
  const text = textOf(path).replace(/\\/g, "/");
  return text.startsWith("./") ? text.slice(2) : text;
}

export function samePath(a: unknown, b: unknown): boolean {
  return pathKey(a) === pathKey(b);
}

const TRASH_STAMP = /--deleted-(\d+)(?:-\d+)?\.md$/;

/** When a trash file was deleted, from its name; empty when the name carries no stamp. */
export function trashDeletedAt(name: string): string {
  const match = TRASH_STAMP.exec(name);
  if (!match) return "";
  const stamp = match[1];
  let instant: Date;
  if (stamp.length === 14) {
    const [year, month, day, hour, minute, second] = [0, 4, 6, 8, 10, 12].map((at, index) =>
      Number(stamp.slice(at, index === 0 ? 4 : at + 2)),
    );
    instant = new Date(0);
    instant.setUTCFullYear(year, month - 1, day);
    instant.setUTCHours(hour, minute, second, 0);
    // A stamp naming no real moment (month 13, hour 25) reads as none, not as a rolled-over date.
    const real =
      instant.getUTCMonth() === month - 1 && instant.getUTCDate() === day && instant.getUTCHours() === hour;
    if (!real || minute > 59 || second > 59) return "";
  } else {
    const number = Number(stamp);
    instant = new Date(stamp.length >= 12 ? number : number * 1000);
  }
  return Number.isNaN(instant.getTime()) ? "" : instant.toISOString();
}

export interface MatrixEntry {
  id: string;
  name: string;
  template: string;
  createdAt: string;
}

function entryText(value: unknown): string {
  if (value === null || value === undefined) return "";
  return typeof value === "object" ? "" : String(value);
}

/** The matrix list of a file's text, or none when the text is not one. */
export function parseMatrixList(text: string): MatrixEntry[] | null {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof data !== "object" || data === null || Array.isArray(data)) return null;
  const record = data as Record<string, unknown>;
  const matrices = Object.hasOwn(record, "matrices") ? record.matrices : undefined;
  if (!Array.isArray(matrices)) return null;
  const version = Object.hasOwn(record, "schema_version") ? record.schema_version : 1;
  if (Number(version) > MATRICES_SCHEMA_VERSION) return null;
  const seen = new Set<string>();
  const entries: MatrixEntry[] = [];
  for (const element of matrices) {
    const item = typeof element === "object" && element !== null ? (element as Record<string, unknown>) : {};
    const own = (key: string): unknown => (Object.hasOwn(item, key) ? item[key] : undefined);
    const id = entryText(own("id")).trim();
    const name = entryText(own("name")).trim();
    if (id === "" || name === "" || seen.has(id)) continue;
    seen.add(id);
    entries.push({
      id,
      name: cutCodeUnits(name, MATRIX_NAME_MAX),
      template: entryText(own("template")) || "custom",
      createdAt: entryText(own("createdAt")) || entryText(own("created_at")),
    });
  }
  return entries;
}

export function serializeMatrixList(entries: readonly Partial<MatrixEntry>[]): string {
  const matrices = entries.map((entry) => ({
    id: textOf(entry.id),
    name: textOf(entry.name),
    template: textOf(entry.template) || "custom",
    created_at: textOf(entry.createdAt),
  }));
  return `${JSON.stringify({ schema_version: MATRICES_SCHEMA_VERSION, matrices }, null, 2)}\n`;
}
