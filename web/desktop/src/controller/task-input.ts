// Turns what a dialog, the AI flow or the onboarding examples hand over into the
// fields of a new task. The input is loose (the AI flow sends classified items); the
// result is what `buildTask` expects.

import { getOwn, isDayKey, isKeyMap, normalizeMatrixId, textOf, type AiBlock, type RecurrenceRule } from "../../../core";

/** The prepared fields of a new task. */
export interface TaskInputFields {
  title: string;
  matrixId: string;
  quadrant: number;
  priority: string;
  source: string;
  due: string;
  dueTime: string;
  scheduledStart: string;
  scheduledEnd: string;
  reminderAt: string;
  reminderEnabled: boolean;
  recurrence: RecurrenceRule | null;
  notes: string;
  tags: string[];
  ai: AiBlock;
}

const FREQUENCIES = ["daily", "weekly", "monthly"];

function intervalOf(value: unknown): number | null {
  const n = Math.trunc(Number(value));
  return Number.isFinite(n) && value !== null && value !== "" ? n : null;
}

function recurrenceOf(value: unknown, separateInterval: unknown): RecurrenceRule | null {
  if (value === null || value === undefined || value === "") return null;
  let frequency: string;
  let interval: unknown;
  if (isKeyMap(value)) {
    frequency = textOf(getOwn(value, "frequency")).toLowerCase();
    interval = getOwn(value, "interval") ?? separateInterval;
  } else if (typeof value === "string") {
    frequency = value.toLowerCase();
    interval = separateInterval;
  } else {
    return null;
  }
  if (!FREQUENCIES.includes(frequency)) return null;
  return { frequency: frequency as RecurrenceRule["frequency"], interval: Math.max(1, intervalOf(interval) ?? 1) };
}

function tagsOf(value: unknown): string[] {
  if (Array.isArray(value)) return [...value];
  if (typeof value !== "string") return [];
  return value
    .split(",")
    .map((piece) => piece.trim().replace(/^#/, ""))
    .filter((piece) => piece !== "");
}

/** The fields of a new task, or null when the input has no title. */
export function normalizeTaskInput(input: unknown, activeMatrixId: string): TaskInputFields | null {
  const raw = isKeyMap(input) ? input : {};
  const get = (key: string) => getOwn(raw, key);
  const title = textOf(get("title")).trim() || textOf(get("text")).trim();
  if (!title) return null;
  const given = get("classification");
  const classification = isKeyMap(given) ? given : { quadrant: get("quadrant"), confidence: 1, reason: "" };
  const source = textOf(get("source")) || "manual";
  const fromAi = source === "ai";
  const confidence = Number(getOwn(classification, "confidence"));
  const quadrantRaw = get("quadrant") ?? getOwn(classification, "quadrant");
  const matrixGiven = textOf(get("matrixId")).trim();
  return {
    title,
    matrixId: normalizeMatrixId(matrixGiven || activeMatrixId),
    quadrant: Number(quadrantRaw ?? 0),
    priority: textOf(get("priority")) || "normal",
    source,
    due: isDayKey(get("due")) ? (get("due") as string) : "",
    dueTime: textOf(get("dueTime")),
    scheduledStart: textOf(get("scheduledStart")),
    scheduledEnd: textOf(get("scheduledEnd")),
    reminderAt: textOf(get("reminderAt")),
    reminderEnabled: Boolean(get("reminderEnabled")),
    recurrence: recurrenceOf(get("recurrence"), get("recurrenceInterval")),
    notes: textOf(get("notes")).trim(),
    tags: tagsOf(get("tags")),
    ai: {
      classified: fromAi,
      confidence: Number.isFinite(confidence) && getOwn(classification, "confidence") !== undefined ? confidence : 1,
      reason: textOf(getOwn(classification, "reason")),
      provider: fromAi ? textOf(getOwn(classification, "provider")) : "",
      model: fromAi ? textOf(getOwn(classification, "model")) : "",
      originalText: textOf(get("originalText")) || textOf(getOwn(classification, "originalText")) || title,
      rewritten: false,
      userCorrected: false,
    },
  };
}

/** A classified item of the AI flow as the input of a new task. */
export function classifiedItemInput(item: unknown): Record<string, unknown> | null {
  if (!isKeyMap(item)) return null;
  const title = textOf(getOwn(item, "title")).trim();
  if (!title) return null;
  const due = textOf(getOwn(item, "due"));
  return {
    title,
    quadrant: getOwn(item, "quadrant"),
    due,
    dueTime: due ? textOf(getOwn(item, "dueTime")) : "",
    reminderEnabled: Boolean(getOwn(item, "reminderEnabled")),
    reminderAt: textOf(getOwn(item, "reminderAt")),
    source: "ai",
    classification: item,
  };
}
