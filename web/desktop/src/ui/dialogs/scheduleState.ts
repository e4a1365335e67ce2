// The date-and-reminder rules of the quick capture and schedule dialogs: local date-time
// field values, repeat intervals, and a reminder that follows the due moment until the user
// sets it apart.

import { localDayKey, normalizeInterval, type Task } from "../../../../core";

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

export function initialSchedule(task: Task, now: Date = new Date()): ScheduleState {
  const reminderAt = toLocalInput(task.reminderAt || task.scheduledStart || now.toISOString());
  const moment = task.due && task.dueTime ? `${task.due}T${task.dueTime.slice(0, 5)}` : "";
  const follows = Boolean(moment) && task.reminderEnabled && toLocalInput(task.reminderAt) === moment;
  const frequency = task.recurrence?.frequency ?? "";
  return {
    dueEnabled: Boolean(task.due),
    due: task.due || localDayKey(now),
    dueTimeEnabled: Boolean(task.dueTime),
    dueTime: task.dueTime || localTime(now),
    reminderEnabled: task.reminderEnabled,
    reminderAt,
    reminderFollowsDue: follows,
    reminderTouched: task.reminderEnabled && !follows,
    recurrence: ["daily", "weekly", "monthly"].includes(frequency) ? frequency : "",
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
