// The task record: its fields, the one factory that builds every record, and the
// normalisers that every incoming value passes through. Pure: time comes only from the
// clock argument, and nothing here touches storage.

import { readDateText, readIsoDateTime } from "./isoDate";
import { copyKeyMap, cutCodeUnits, getOwn, isKeyMap, setOwn, textOf, trimChar, type KeyMap } from "./text";

export type QuadrantId = 1 | 2 | 3 | 4;

export const Quadrant = {
  DO_FIRST: 1,
  SCHEDULE: 2,
  DELEGATE: 3,
  ELIMINATE: 4,
} as const satisfies Record<string, QuadrantId>;

export const QUADRANT_IDS: readonly QuadrantId[] = [1, 2, 3, 4];

/** Fixed English names, for the exports; screens use the catalog's quadrant texts. */
export const QUADRANT_NAMES: Readonly<Record<QuadrantId, string>> = Object.freeze({
  1: "Do First",
  2: "Schedule",
  3: "Delegate",
  4: "Eliminate",
});

export const DEFAULT_MATRIX_ID = "general";
export const UNTITLED_TASK = "Untitled Task";

export const PRIORITIES = ["low", "normal", "high"] as const;
export type Priority = (typeof PRIORITIES)[number];

export const TASK_STATUSES = ["active", "completed", "archived"] as const;
export type KnownTaskStatus = (typeof TASK_STATUSES)[number];
/** A status read from a file is kept even when this version does not know it. */
export type TaskStatus = KnownTaskStatus | (string & {});

export const TASK_SOURCES = ["manual", "ai"] as const;
export type KnownTaskSource = (typeof TASK_SOURCES)[number];
export type TaskSource = KnownTaskSource | (string & {});

export const RECURRENCE_FREQUENCIES = ["daily", "weekly", "monthly"] as const;
export type RecurrenceFrequency = (typeof RECURRENCE_FREQUENCIES)[number];

/** The date fields a monthly rule keeps a day of the month for, in this order. */
export const ANCHOR_FIELDS = ["due", "reminderAt", "scheduledStart", "scheduledEnd"] as const;
export type AnchorField = (typeof ANCHOR_FIELDS)[number];
export type RecurrenceAnchors = Partial<Record<AnchorField, number>>;

/**
 * A recurrence rule in normal form. Keys written by other tools stay in the rule, in their
 * place, so the index signature carries them.
 */
export interface RecurrenceRule {
  frequency: RecurrenceFrequency;
  interval: number;
  anchors?: RecurrenceAnchors;
  [key: string]: unknown;
}

export interface AiBlock {
  classified: boolean;
  confidence: number;
  reason: string;
  provider: string;
  model: string;
  originalText: string;
  rewritten: boolean;
  userCorrected: boolean;
}

/** Frontmatter keys and values as parsed from a task file, unknown keys included. */
export type FrontmatterMap = KeyMap;

export interface Task {
  id: string;
  title: string;
  matrixId: string;
  quadrant: QuadrantId;
  status: TaskStatus;
  completed: boolean;
  position: number;
  priority: Priority;
  /** Day key YYYY-MM-DD, or empty. */
  due: string;
  /** HH:MM (24-hour), or empty. */
  dueTime: string;
  scheduledStart: string;
  scheduledEnd: string;
  reminderEnabled: boolean;
  reminderAt: string;
  snoozedUntil: string;
  lastNotifiedAt: string;
  recurrence: RecurrenceRule | null;
  recurrenceLastCompletedAt: string;
  notes: string;
  tags: string[];
  source: TaskSource;
  ai: AiBlock;
  createdAt: string;
  updatedAt: string;
  completedAt: string;
  /** Vault-relative path of the task file ("/" separators); empty when not stored. */
  path: string;
  frontmatter: FrontmatterMap;
  /**
   * The frontmatter's text as it was read, whose layout a rewrite keeps; null when it was
   * exactly what the task-file writer writes for `frontmatter`, which then stands for it.
   */
  frontmatterText: string | null;
  mtimeMs: number;
  /** Lowercase hex SHA-256 of the file text; set only by the vault readers and merges. */
  contentHash?: string;
}

/** The date fields a monthly rule may anchor, as `normalizeRecurrence` reads them. */
export type AnchorSource = Partial<Record<AnchorField, unknown>>;

/**
 * Anything `buildTask` accepts: a partial record whose values may come from a file or a
 * form, plus the aliases `text` (title), `dueDate` (due) and `matrix_id` (matrixId).
 */
export type TaskInput = { readonly [K in keyof Task | "text" | "dueDate" | "matrix_id"]?: unknown };

export type Clock = () => Date;
export const systemClock: Clock = () => new Date();

export function defaultAiBlock(): AiBlock {
  return {
    classified: false,
    confidence: 1,
    reason: "",
    provider: "",
    model: "",
    originalText: "",
    rewritten: false,
    userCorrected: false,
  };
}

/** A date text for an instant, as the app writes every time other than due days. */
export function toDateTime(instant: Date): string {
  return instant.toISOString();
}

export function newTaskId(): string {
  const crypto = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `task-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export function normalizeQuadrant(value: unknown): QuadrantId {
  if (value === 1 || value === 2 || value === 3 || value === 4) return value;
  let text = textOf(value).trim();
  if (text.startsWith("q") || text.startsWith("Q")) text = text.slice(1);
  const number = Number(text);
  return number === 1 || number === 2 || number === 3 || number === 4 ? number : 4;
}

export function normalizePriority(value: unknown): Priority {
  const text = (textOf(value) || "normal").toLowerCase();
  return (PRIORITIES as readonly string[]).includes(text) ? (text as Priority) : "normal";
}

const MATRIX_ID_MAX = 48;

// An id already in its normal form. Every task's id is normalised whenever the views sort
// a vault into matrices, many thousands of times on a large vault, and nearly every one is
// normal already; the three replacements below are left for the rest.
const NORMAL_MATRIX_ID = new RegExp(`^[a-z0-9_](?:[a-z0-9_-]{0,${MATRIX_ID_MAX - 2}}[a-z0-9_])?$`);

function matrixIdSlug(text: string): string {
  if (NORMAL_MATRIX_ID.test(text)) return text;
  const slug = trimChar(text.replace(/[^a-z0-9_-]+/g, "-"), "-");
  // The slug is ASCII by now, so cutting by code units cannot split a character.
  return slug.slice(0, MATRIX_ID_MAX);
}

export function normalizeMatrixId(value: unknown): string {
  // Nearly every task is in the default matrix.
  if (value === DEFAULT_MATRIX_ID) return value;
  return matrixIdSlug(textOf(value).trim().toLowerCase()) || DEFAULT_MATRIX_ID;
}

export function matrixIdFromName(name: unknown): string {
  return matrixIdSlug(foldText(name).trim()) || "matrix";
}

// Letters that compatibility decomposition does not bring to a base letter.
const FOLD_LETTERS: Readonly<Record<string, string>> = {
  ı: "i",
  İ: "i",
  ß: "ss",
  æ: "ae",
  Æ: "ae",
  ø: "o",
  Ø: "o",
  ł: "l",
  Ł: "l",
  đ: "d",
  Đ: "d",
  œ: "oe",
  Œ: "oe",
  þ: "th",
  Þ: "th",
};
const FOLD_LETTER_PATTERN = /[ıİßæÆøØłŁđĐœŒþÞ]/g;

/** The comparison form of a text: special letters mapped, accents removed, lower case. */
export function foldText(value: unknown): string {
  return textOf(value)
    .replace(FOLD_LETTER_PATTERN, (letter) => FOLD_LETTERS[letter])
    .normalize("NFKD")
    .replace(/\p{M}/gu, "")
    .toLowerCase();
}

export const MAX_TAGS = 12;
export const MAX_TAG_LENGTH = 32;

export function normalizeTags(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const tags: string[] = [];
  for (const element of list) {
    for (const piece of textOf(element).split(/[\s,]+/)) {
      const tag = cutCodeUnits(piece.replace(/^#+/, "").trim(), MAX_TAG_LENGTH);
      const key = foldText(tag);
      if (tag === "" || seen.has(key)) continue;
      seen.add(key);
      tags.push(tag);
      if (tags.length === MAX_TAGS) return tags;
    }
  }
  return tags;
}

export function tagsFromText(text: unknown): string[] {
  return normalizeTags([text]);
}

export function oneLineTitle(value: unknown): string {
  const text = textOf(value);
  if (!text.includes("\n") && !text.includes("\r")) return text.trim();
  return text
    .split(/[\r\n]+/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .join(" ");
}

/** The partial record the date dialog's Clear action applies. */
export function clearedSchedule(): Pick<
  Task,
  "due" | "dueTime" | "reminderAt" | "snoozedUntil" | "lastNotifiedAt" | "reminderEnabled" | "recurrence"
> {
  return {
    due: "",
    dueTime: "",
    reminderAt: "",
    snoozedUntil: "",
    lastNotifiedAt: "",
    reminderEnabled: false,
    recurrence: null,
  };
}

export function isRecurring(rule: unknown): boolean {
  if (!isKeyMap(rule)) return false;
  const frequency = textOf(getOwn(rule, "frequency")).toLowerCase();
  return (RECURRENCE_FREQUENCIES as readonly string[]).includes(frequency);
}

export function normalizeInterval(value: unknown): number {
  let number = Number.NaN;
  if (typeof value === "number") number = value;
  else if (typeof value === "string" && /^[0-9]+$/.test(value)) number = Number(value);
  return Number.isFinite(number) && Number.isInteger(number) && number > 0 ? number : 1;
}

export function normalizeAnchorDay(value: unknown): number {
  const text = textOf(value).trim();
  if (!/^[0-9]+$/.test(text)) return 0;
  const day = Number(text);
  return day >= 1 && day <= 31 ? day : 0;
}

const DAY_KEY_FORM = /^\d{4}-\d{2}-\d{2}$/;

/** UTC midnight of a real calendar date written exactly as YYYY-MM-DD, else none. */
export function parseDayKey(text: unknown): Date | null {
  if (typeof text !== "string" || !DAY_KEY_FORM.test(text)) return null;
  const reading = readIsoDateTime(text);
  return reading.kind === "instant" ? reading.date : null;
}

const LEADING_DATE = /^(\d{4}-\d{2}-\d{2})[T\s]/;

/**
 * An instant from a date-time text. A leading date must be a real one whatever the engine
 * would make of it; the forms the app writes are read by our own ISO reader.
 */
export function parseDateTime(text: unknown): Date | null {
  if (typeof text !== "string" || text === "") return null;
  const leading = LEADING_DATE.exec(text);
  if (leading && !parseDayKey(leading[1])) return null;
  return readDateText(text);
}

export function dayOfMonth(value: unknown, dayOnly = false): number {
  const text = textOf(value);
  if (text === "") return 0;
  const instant = dayOnly ? parseDayKey(text) : parseDateTime(text);
  if (!instant) return 0;
  return dayOnly ? instant.getUTCDate() : instant.getDate();
}

export function normalizeRecurrence(rule: unknown, fields: AnchorSource = {}): RecurrenceRule | null {
  if (!isRecurring(rule)) return null;
  const source = rule as KeyMap;
  const copy = copyKeyMap(source);
  setOwn(copy, "frequency", textOf(getOwn(source, "frequency")).toLowerCase());
  setOwn(copy, "interval", normalizeInterval(getOwn(source, "interval")));
  delete copy.anchors;
  const normal = copy as RecurrenceRule;
  if (normal.frequency !== "monthly") return normal;

  const oldAnchorsValue = getOwn(source, "anchors");
  const oldAnchors = isKeyMap(oldAnchorsValue) ? oldAnchorsValue : {};
  const anchors: RecurrenceAnchors = {};
  let anyAnchor = false;
  for (const field of ANCHOR_FIELDS) {
    const day =
      normalizeAnchorDay(getOwn(oldAnchors, field)) || dayOfMonth(getOwn(fields, field), field === "due");
    if (day !== 0) {
      anchors[field] = day;
      anyAnchor = true;
    }
  }
  if (anyAnchor) setOwn(copy, "anchors", anchors);
  return normal;
}

function givenText(value: unknown, fallback?: unknown): string {
  const text = typeof value === "string" ? value : textOf(value);
  return text === "" && fallback !== undefined ? textOf(fallback) : text;
}

/**
 * The one factory of task records. The clock is read once, when a time field needs a
 * default, and that instant fills every defaulted time field; fields other than the
 * record's own are not carried over.
 */
export function buildTask(fields: TaskInput = {}, clock: Clock = systemClock): Task {
  const completedFlag = Boolean(fields.completed);
  const createdAt = givenText(fields.createdAt);
  const updatedAt = givenText(fields.updatedAt);
  const completedAt = givenText(fields.completedAt);
  const now = createdAt && updatedAt && (completedAt || !completedFlag) ? "" : toDateTime(clock());
  const status = textOf(fields.status) || (completedFlag ? "completed" : "active");
  const title = oneLineTitle(fields.title) || oneLineTitle(fields.text) || UNTITLED_TASK;
  const matrixSource =
    fields.matrixId === undefined || fields.matrixId === null ? fields.matrix_id : fields.matrixId;
  const due = givenText(fields.due, fields.dueDate);
  const scheduledStart = givenText(fields.scheduledStart);
  const scheduledEnd = givenText(fields.scheduledEnd);
  const reminderAt = givenText(fields.reminderAt);
  const position = fields.position;
  return {
    id: givenText(fields.id) || newTaskId(),
    title,
    matrixId: normalizeMatrixId(matrixSource),
    quadrant: normalizeQuadrant(fields.quadrant),
    status,
    completed: status === "completed" || completedFlag,
    position: typeof position === "number" && Number.isFinite(position) ? position : 0,
    priority: normalizePriority(fields.priority),
    due,
    dueTime: givenText(fields.dueTime),
    scheduledStart,
    scheduledEnd,
    reminderEnabled: Boolean(fields.reminderEnabled),
    reminderAt,
    snoozedUntil: givenText(fields.snoozedUntil),
    lastNotifiedAt: givenText(fields.lastNotifiedAt),
    recurrence: isRecurring(fields.recurrence)
      ? normalizeRecurrence(fields.recurrence, { due, reminderAt, scheduledStart, scheduledEnd })
      : null,
    recurrenceLastCompletedAt: givenText(fields.recurrenceLastCompletedAt),
    notes: givenText(fields.notes),
    tags: Array.isArray(fields.tags) ? [...(fields.tags as string[])] : [],
    source: givenText(fields.source) || "manual",
    ai: isKeyMap(fields.ai) ? (fields.ai as unknown as AiBlock) : defaultAiBlock(),
    createdAt: createdAt || now,
    updatedAt: updatedAt || now,
    completedAt: completedAt || (completedFlag ? now : ""),
    path: givenText(fields.path),
    frontmatter: isKeyMap(fields.frontmatter) ? fields.frontmatter : {},
    frontmatterText: fields.frontmatterText === null ? null : givenText(fields.frontmatterText),
    mtimeMs: typeof fields.mtimeMs === "number" && Number.isFinite(fields.mtimeMs) ? fields.mtimeMs : 0,
  };
}

/** Open tasks are the ones on the board and in the due and recurring lists. */
export function isOpenTask(task: Pick<Task, "status" | "completed">): boolean {
  return task.status === "active" && !task.completed;
}
