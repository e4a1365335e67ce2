import { addDays, completionStamp, localDayKey, parseInstant, type DueBucket, type Task } from "../../../../core";

// Grouping of the Due and Done lists. Both keep the list's own order inside a group.

export const DUE_BUCKET_ORDER: readonly DueBucket[] = ["overdue", "today", "tomorrow", "next_7_days"];

export const DUE_BUCKET_HEADING: Readonly<Record<DueBucket, string>> = {
  overdue: "day.overdue",
  today: "day.today",
  tomorrow: "day.tomorrow",
  next_7_days: "day.next7Days",
};

export interface DueGroup<T> {
  bucket: DueBucket;
  tasks: T[];
}

type DueRow = Pick<Task, "due" | "dueTime"> & { dueBucket?: unknown };

function dueSortKey(task: DueRow): string {
  const day = String(task.due ?? "").slice(0, 10);
  const time = task.dueTime ? String(task.dueTime) : "99:99";
  return `${day} ${time}`;
}

export function dueBucketGroups<T extends DueRow>(tasks: readonly T[]): DueGroup<T>[] {
  const groups = new Map<DueBucket, T[]>(DUE_BUCKET_ORDER.map((bucket) => [bucket, []]));
  for (const task of tasks) {
    const bucket = DUE_BUCKET_ORDER.includes(task.dueBucket as DueBucket) ? (task.dueBucket as DueBucket) : "next_7_days";
    groups.get(bucket)!.push(task);
  }
  const result: DueGroup<T>[] = [];
  for (const bucket of DUE_BUCKET_ORDER) {
    const members = groups.get(bucket)!;
    if (members.length === 0) continue;
    // Array sort is stable, so equal keys keep board order.
    const sorted = members
      .map((task) => ({ task, key: dueSortKey(task) }))
      .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
      .map((entry) => entry.task);
    result.push({ bucket, tasks: sorted });
  }
  return result;
}

export interface DoneGroup<T> {
  key: string;
  tasks: T[];
}

function stampDayKey(task: Pick<Task, "completedAt" | "updatedAt">): string {
  const instant = parseInstant(completionStamp(task as Task));
  return instant ? localDayKey(instant) : "";
}

export function doneDayGroups<T extends Pick<Task, "completedAt" | "updatedAt">>(tasks: readonly T[]): DoneGroup<T>[] {
  const groups: DoneGroup<T>[] = [];
  const byKey = new Map<string, DoneGroup<T>>();
  for (const task of tasks) {
    const key = stampDayKey(task);
    let group = byKey.get(key);
    if (!group) {
      group = { key, tasks: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.tasks.push(task);
  }
  return groups;
}

export function doneDayLabel(
  key: string,
  today: string,
  locale: string,
  t: (key: string, params?: Record<string, unknown>) => string,
): string {
  if (key === "") return t("day.earlier");
  if (key === today) return t("day.today");
  if (key === addDays(today, -1)) return t("day.yesterday");
  const [year, month, day] = key.split("-").map(Number);
  const date = new Date(year, month - 1, day);
  const sameYear = today.slice(0, 4) === key.slice(0, 4);
  const options: Intl.DateTimeFormatOptions = sameYear
    ? { weekday: "short", month: "short", day: "2-digit" }
    : { year: "numeric", month: "short", day: "2-digit" };
  return new Intl.DateTimeFormat(locale, options).format(date);
}

// A rolling seven days back to the same clock time, unlike the calendar weeks of the card.
export function doneInLastSevenDays(tasks: readonly Pick<Task, "completedAt" | "updatedAt">[], now: Date): number {
  const limit = new Date(now.getTime());
  limit.setDate(limit.getDate() - 7);
  let count = 0;
  for (const task of tasks) {
    const instant = parseInstant(completionStamp(task as Task));
    if (instant && instant.getTime() >= limit.getTime()) count += 1;
  }
  return count;
}
