// The date-and-reminder rules of the quick capture and schedule dialogs: local date-time
// field values, repeat intervals, and a reminder that follows the due moment until the user
// sets it apart.

import { localDayKey, normalizeInterval, normalizeRecurrence, type AnchorSource, type RecurrenceRule, type Task } from "../../../../core";

export const MAX_REPEAT_INTERVAL = 99;

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

function localTime(date: Date): string {
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}`;
}

/** A local date-time field value YYYY-MM-DDTHH:MM for an instant text. */
export function toLocalInput(instant: string): string {
  if (!instant) return "";
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return instant.slice(0, 16);
  return `${localDayKey(date)}T${localTime(date)}`;
}

/** The field value read as local date and time, as a UTC ISO instant; empty when invalid. */
export function fromLocalInput(value: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(String(value ?? ""));
  if (!match) return "";
  const [y, m, d, hh, mm] = match.slice(1).map(Number);
  const date = new Date(y, m - 1, d, hh, mm);
  if (Number.isNaN(date.getTime()) || date.getMonth() !== m - 1 || date.getDate() !== d) return "";
  return date.toISOString();
}

export function clampRepeatInterval(value: unknown): number {
  return Math.min(MAX_REPEAT_INTERVAL, normalizeInterval(value));
}

export function repeatUnitLabel(frequency: string, interval: unknown): string {
  const one = clampRepeatInterval(interval) === 1;
  if (frequency === "daily") return one ? "day" : "days";
  if (frequency === "weekly") return one ? "week" : "weeks";
  if (frequency === "monthly") return one ? "month" : "months";
  return "";
}

export function sameInstant(a: string, b: string): boolean {
  if (!a || !b) return !a && !b;
  return new Date(a).getTime() === new Date(b).getTime();
}

export interface ScheduleState {
  dueEnabled: boolean;
  due: string;
  dueTimeEnabled: boolean;
  dueTime: string;
  reminderEnabled: boolean;
  reminderAt: string;
  reminderFollowsDue: boolean;
  reminderTouched: boolean;
  recurrence: string;
  recurrenceInterval: string;
}

export function dueMoment(state: Pick<ScheduleState, "dueEnabled" | "due" | "dueTimeEnabled" | "dueTime">): string {
  if (!state.dueEnabled || !state.dueTimeEnabled || !state.due || !state.dueTime) return "";
  return `${state.due}T${state.dueTime.slice(0, 5)}`;
}

/** The frequency Repeat shows for a rule: empty ("No repeat") for none or one it does not know. */
function shownFrequency(rule: RecurrenceRule | null | undefined): string {
  const frequency = rule?.frequency ?? "";
  return ["daily", "weekly", "monthly"].includes(frequency) ? frequency : "";
}

export function initialSchedule(task: Task, now: Date = new Date()): ScheduleState {
  const reminderAt = toLocalInput(task.reminderAt || task.scheduledStart || now.toISOString());
  const moment = task.due && task.dueTime ? `${task.due}T${task.dueTime.slice(0, 5)}` : "";
  const follows = Boolean(moment) && task.reminderEnabled && toLocalInput(task.reminderAt) === moment;
  return {
    dueEnabled: Boolean(task.due),
    due: task.due || localDayKey(now),
    dueTimeEnabled: Boolean(task.dueTime),
    dueTime: task.dueTime || localTime(now),
    reminderEnabled: task.reminderEnabled,
    reminderAt,
    reminderFollowsDue: follows,
    reminderTouched: task.reminderEnabled && !follows,
    recurrence: shownFrequency(task.recurrence),
    recurrenceInterval: String(clampRepeatInterval(task.recurrence?.interval)),
  };
}

export function applyDueEdit(state: ScheduleState, change: Partial<ScheduleState>): ScheduleState {
  const next = { ...state, ...change };
  const moment = dueMoment(next);
  if (moment) {
    if (next.reminderFollowsDue || (!next.reminderEnabled && !next.reminderTouched)) {
      return { ...next, reminderFollowsDue: true, reminderEnabled: true, reminderAt: moment };
    }
    return next;
  }
  if (next.reminderFollowsDue) return { ...next, reminderFollowsDue: false, reminderEnabled: false };
  return next;
}

export function applyReminderEdit(state: ScheduleState, change: Partial<ScheduleState>): ScheduleState {
  return { ...state, ...change, reminderFollowsDue: false, reminderTouched: true };
}

/**
 * The repeat rule a schedule save writes. While Repeat still shows the task's own frequency
 * and interval the rule stays exactly as it is, keys of other tools and monthly anchors
 * included. A new frequency or interval keeps every other key of the rule; anchors go only
 * when the rule stops being monthly, and a rule that becomes monthly takes them from `dates`.
 */
export function savedRecurrence(
  task: Pick<Task, "recurrence">,
  repeat: Pick<ScheduleState, "recurrence" | "recurrenceInterval">,
  dates: AnchorSource,
): RecurrenceRule | null {
  const own = task.recurrence ?? null;
  const interval = clampRepeatInterval(repeat.recurrenceInterval);
  if (repeat.recurrence === shownFrequency(own) && interval === clampRepeatInterval(own?.interval)) return own;
  if (!repeat.recurrence) return null;
  return normalizeRecurrence({ ...own, frequency: repeat.recurrence, interval }, dates);
}
