import { isDayKey, type Task } from "../../../../core";

export type DueTone = "unreadable" | "overdue" | "today" | "tomorrow" | "week" | "future";

export interface DueLabel {
  text: string;
  tone: DueTone;
  // Spoken in place of the text when the value needs explaining.
  description: string;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

const DAY_MS = 86_400_000;
const TIME_PATTERN = /^(\d\d):(\d\d)/;

// Building a date format costs far more than using one, and the board formats a date for
// every row it shows, thousands at a time; so each locale and set of options keeps one.
// The offsets of two fixed instants stand for the time zone a format was built in: a
// zone change while the app runs gets new formats, in step with the local dates.
const FORMATS = new Map<string, Intl.DateTimeFormat>();
const JANUARY = new Date(2024, 0, 1);
const JULY = new Date(2024, 6, 1);

export function dateFormat(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}|${JANUARY.getTimezoneOffset()}|${JULY.getTimezoneOffset()}`;
  let format = FORMATS.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, options);
    FORMATS.set(key, format);
  }
  return format;
}

function localMidnight(key: string): Date {
  const [year, month, day] = key.split("-").map(Number);
  return new Date(year, month - 1, day);
}

function timeSuffix(day: Date, dueTime: string, locale: string): string {
  if (!dueTime) return "";
  const match = TIME_PATTERN.exec(dueTime);
  const hours = match ? Number(match[1]) : NaN;
  const minutes = match ? Number(match[2]) : NaN;
  if (!match || hours > 23 || minutes > 59) return ` ${dueTime}`;
  const at = new Date(day.getFullYear(), day.getMonth(), day.getDate(), hours, minutes);
  if (Number.isNaN(at.getTime())) return ` ${dueTime}`;
  return ` ${dateFormat(locale, { hour: "numeric", minute: "2-digit" }).format(at)}`;
}

export function dueLabel(
  task: Pick<Task, "due" | "dueTime">,
  today: string,
  t: Translate,
  locale: string,
): DueLabel | null {
  const due = typeof task.due === "string" ? task.due : "";
  if (due === "") return null;
  const dayKey = due.slice(0, 10);
  if (!isDayKey(dayKey)) {
    return { text: due, tone: "unreadable", description: t("task.unreadableDue", { due }) };
  }
  const day = localMidnight(dayKey);
  const days = Math.round((day.getTime() - localMidnight(today).getTime()) / DAY_MS);
  const time = timeSuffix(day, typeof task.dueTime === "string" ? task.dueTime : "", locale);
  const monthDay = () => dateFormat(locale, { month: "short", day: "2-digit" }).format(day);
  if (days < 0) return { text: t("task.dueOn", { date: monthDay(), time }), tone: "overdue", description: "" };
  if (days === 0) return { text: `${t("day.today")}${time}`, tone: "today", description: "" };
  if (days === 1) return { text: `${t("day.tomorrow")}${time}`, tone: "tomorrow", description: "" };
  if (days <= 7) {
    const weekday = dateFormat(locale, { weekday: "short" }).format(day);
    return { text: `${weekday}${time}`, tone: "week", description: "" };
  }
  return { text: `${monthDay()}${time}`, tone: "future", description: "" };
}
