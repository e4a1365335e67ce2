// Day arithmetic, due buckets, recurrence labels and the roll-forward of a repeating task.
// Due dates are calendar days (day keys) and move with UTC calendar arithmetic, so time
// zones and daylight-saving changes never shift them; date-times move in local time, so a
// 09:00 reminder stays at 09:00 across a daylight-saving change.

import { DAY_MS, daysInMonth, localInstant, utcMidnight } from "./isoDate";
import {
  isRecurring,
  normalizeAnchorDay,
  normalizeRecurrence,
  parseDateTime,
  parseDayKey,
  systemClock,
  toDateTime,
  type AnchorField,
  type Clock,
  type RecurrenceRule,
  type Task,
} from "./task";
import { textOf } from "./text";

export type DueBucket = "overdue" | "today" | "tomorrow" | "next_7_days";

function pad(number: number, width: number): string {
  return String(number).padStart(width, "0");
}

function dayKeyOf(year: number, month: number, day: number): string {
  // A day key is always four-digit-year text, so keys compare correctly as texts.
  if (!(year >= 0 && year <= 9999)) return "";
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

function utcDayKey(ms: number): string {
  if (!Number.isFinite(ms)) return "";
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "";
  return dayKeyOf(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate());
}

/** The local calendar date of an instant as a day key; empty for an invalid instant. */
export function localDayKey(instant: Date | number = new Date()): string {
  const date = new Date(typeof instant === "number" ? instant : instant.getTime());
  if (Number.isNaN(date.getTime())) return "";
  return dayKeyOf(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

export function isDayKey(text: unknown): boolean {
  return parseDayKey(text) !== null;
}

/**
 * The day n days after the date in the first 10 characters of `key`. A text that is not a
 * real date gives the empty text rather than a made-up day.
 */
export function addDays(key: string, n: number): string {
  const start = parseDayKey(textOf(key).slice(0, 10));
  if (!start || !Number.isFinite(n)) return "";
  return utcDayKey(start.getTime() + Math.trunc(n) * DAY_MS);
}

function writeInstant(date: Date): string {
  return Number.isNaN(date.getTime()) ? "" : toDateTime(date);
}

export function addDaysToDateTime(text: string, n: number): string {
  const instant = parseDateTime(text);
  if (!instant || !Number.isFinite(n)) return "";
  const moved = localInstant(
    instant.getFullYear(),
    instant.getMonth(),
    instant.getDate() + Math.trunc(n),
    instant.getHours(),
    instant.getMinutes(),
    instant.getSeconds(),
    instant.getMilliseconds(),
  );
  return writeInstant(moved);
}

/** Year and month (1 to 12) n months after the given ones. */
function shiftMonth(year: number, month: number, n: number): { year: number; month: number } {
  const index = year * 12 + (month - 1) + Math.trunc(n);
  return { year: Math.floor(index / 12), month: (((index % 12) + 12) % 12) + 1 };
}

export function addMonthsToDay(key: string, n: number, anchor: unknown = 0): string {
  const start = parseDayKey(key);
  if (!start || !Number.isFinite(n)) return "";
  const target = shiftMonth(start.getUTCFullYear(), start.getUTCMonth() + 1, n);
  const wanted = normalizeAnchorDay(anchor) || start.getUTCDate();
  const day = Math.min(wanted, daysInMonth(target.year, target.month));
  return utcDayKey(utcMidnight(target.year, target.month, day));
}

export function addMonthsToDateTime(text: string, n: number, anchor: unknown = 0): string {
  const instant = parseDateTime(text);
  if (!instant || !Number.isFinite(n)) return "";
  const target = shiftMonth(instant.getFullYear(), instant.getMonth() + 1, n);
  const wanted = normalizeAnchorDay(anchor) || instant.getDate();
  const day = Math.min(wanted, daysInMonth(target.year, target.month));
  const moved = localInstant(
    target.year,
    target.month - 1,
    day,
    instant.getHours(),
    instant.getMinutes(),
    instant.getSeconds(),
    instant.getMilliseconds(),
  );
  return writeInstant(moved);
}

/** An instant from any stored time text; the empty text is none. */
export function parseInstant(text: unknown): Date | null {
  if (typeof text !== "string" || text === "") return null;
  return parseDateTime(text);
}

export function dueBucketOf(due: string, today: string): DueBucket {
  const day = textOf(due).slice(0, 10);
  if (day < today) return "overdue";
  if (day === today) return "today";
  if (day === addDays(today, 1)) return "tomorrow";
  return "next_7_days";
}

const RECURRENCE_UNITS: Readonly<Record<string, [string, string]>> = {
  daily: ["Daily", "days"],
  weekly: ["Weekly", "weeks"],
  monthly: ["Monthly", "months"],
};

/** The fixed English label of a rule, as the recurring list shows it. */
export function recurrenceLabel(rule: unknown): string {
  if (!isRecurring(rule)) return "Repeating";
  const normal = normalizeRecurrence(rule) as RecurrenceRule;
  const [single, unit] = RECURRENCE_UNITS[normal.frequency];
  return normal.interval === 1 ? single : `Every ${normal.interval} ${unit}`;
}

/**
 * The smallest step count j ≥ first for which `moved(j)` lies beyond `limit`. `moved` grows
 * with j, so the count is found by doubling and halving instead of stepping one at a time:
 * a due date years in the past still lands on the first occurrence after today. An empty
 * result (a date past the representable range) counts as beyond, which ends the search.
 */
function firstStepBeyond(first: number, moved: (steps: number) => string, isBeyond: (value: string) => boolean): number {
  const beyond = (steps: number) => {
    const value = moved(steps);
    return value === "" || isBeyond(value);
  };
  if (beyond(first)) return first;
  let low = first; // known not beyond
  let high = first + 1;
  // Doubling reaches past year 9999 from any four-digit-year date within 64 rounds.
  for (let round = 0; round < 64 && !beyond(high); round += 1) {
    low = high;
    high = first + (high - first) * 2;
  }
  while (high - low > 1) {
    const middle = low + Math.floor((high - low) / 2);
    if (beyond(middle)) high = middle;
    else low = middle;
  }
  return high;
}

/**
 * Completing a repeating task: instead of being completed, it moves to its first
 * occurrence after today, and its reminder to the first occurrence after now.
 */
export function rollForward(task: Task, clock: Clock = systemClock): Task {
  const now = clock();
  const nowText = toDateTime(now);
  const rule = normalizeRecurrence(task.recurrence, task);
  if (!rule) return { ...task, completed: true, status: "completed", completedAt: nowText };

  const today = localDayKey(now);
  // A due text that is not a real day (a file may hold any text there) rolls from today.
  const dueDay = textOf(task.due).slice(0, 10);
  const base = parseDayKey(dueDay) ? dueDay : today;
  const monthly = rule.frequency === "monthly";
  const stepDays = rule.frequency === "weekly" ? 7 * rule.interval : rule.interval;
  const anchor = (field: AnchorField) => rule.anchors?.[field] ?? 0;

  const dueAfter = (steps: number) =>
    monthly ? addMonthsToDay(base, rule.interval * steps, anchor("due")) : addDays(base, stepDays * steps);
  const moveField = (field: "reminderAt" | "scheduledStart" | "scheduledEnd", steps: number) => {
    const value = textOf(task[field]);
    if (value === "") return "";
    return monthly
      ? addMonthsToDateTime(value, rule.interval * steps, anchor(field))
      : addDaysToDateTime(value, stepDays * steps);
  };

  const steps = firstStepBeyond(1, dueAfter, (day) => day > today);
  const reminderSteps =
    moveField("reminderAt", steps) === ""
      ? steps
      : firstStepBeyond(steps, (j) => moveField("reminderAt", j), (at) => {
          const instant = parseDateTime(at);
          return instant !== null && instant.getTime() > now.getTime();
        });

  return {
    ...task,
    completed: false,
    status: "active",
    completedAt: "",
    due: dueAfter(steps),
    scheduledStart: moveField("scheduledStart", steps),
    scheduledEnd: moveField("scheduledEnd", steps),
    reminderAt: moveField("reminderAt", reminderSteps),
    snoozedUntil: "",
    lastNotifiedAt: "",
    recurrenceLastCompletedAt: nowText,
    updatedAt: nowText,
    recurrence: rule,
  };
}
