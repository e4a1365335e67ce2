import { completionStamp, parseInstant, type Task } from "../../../../core";

// Week-in-review numbers over every matrix. Weeks start on Monday 00:00 local time and are
// stepped by calendar days, so a daylight-saving change never shifts a boundary.

export type QuadrantCounts = Readonly<Record<1 | 2 | 3 | 4, number>>;

export interface WeekReviewStats {
  weekKey: string;
  thisWeekCount: number;
  priorWeekCount: number;
  splitWeek: "this" | "prior";
  splitCounts: QuadrantCounts;
  insight: string;
}

export const INSIGHT_URGENT_KEY = "weekReview.insightUrgent";

function validDate(value: Date | number): Date | null {
  const date = new Date(value instanceof Date ? value.getTime() : value);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function startOfLocalWeek(value: Date | number): Date | null {
  const date = validDate(value);
  if (!date) return null;
  const start = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  start.setDate(start.getDate() - ((start.getDay() + 6) % 7));
  return start;
}

function shiftDays(date: Date, days: number): Date {
  const copy = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  copy.setDate(copy.getDate() + days);
  return copy;
}

function thursdayOf(date: Date): Date {
  return shiftDays(date, 3 - ((date.getDay() + 6) % 7));
}

export function isoWeekKey(value: Date | number): string {
  const date = validDate(value);
  if (!date) return "";
  const thursday = thursdayOf(new Date(date.getFullYear(), date.getMonth(), date.getDate()));
  const year = thursday.getFullYear();
  const firstThursday = thursdayOf(new Date(year, 0, 4));
  const week = 1 + Math.round((thursday.getTime() - firstThursday.getTime()) / (7 * 86_400_000));
  return `${String(year).padStart(4, "0")}-W${String(week).padStart(2, "0")}`;
}

function isCompleted(task: Pick<Task, "completed" | "status">): boolean {
  return task.completed === true || task.status === "completed";
}

function emptyCounts(): Record<1 | 2 | 3 | 4, number> {
  return { 1: 0, 2: 0, 3: 0, 4: 0 };
}

export function quadrantCounts(tasks: readonly Pick<Task, "quadrant">[]): QuadrantCounts {
  const counts = emptyCounts();
  for (const task of tasks) {
    const q = task.quadrant;
    if (q === 1 || q === 2 || q === 3 || q === 4) counts[q] += 1;
  }
  return counts;
}

export function weekInsight(counts: QuadrantCounts): string {
  const q1 = counts[1];
  const q2 = counts[2];
  return q1 >= 3 && q1 >= 3 * q2 ? INSIGHT_URGENT_KEY : "";
}

export function weekReviewStats(tasks: readonly Task[], now: Date | number = new Date()): WeekReviewStats {
  const thisStart = startOfLocalWeek(now);
  if (!thisStart) {
    return { weekKey: "", thisWeekCount: 0, priorWeekCount: 0, splitWeek: "this", splitCounts: emptyCounts(), insight: "" };
  }
  const nextStart = shiftDays(thisStart, 7).getTime();
  const priorStart = shiftDays(thisStart, -7).getTime();
  const thisWeek: Task[] = [];
  const priorWeek: Task[] = [];
  for (const task of tasks) {
    if (!isCompleted(task)) continue;
    const instant = parseInstant(completionStamp(task));
    if (!instant) continue;
    const time = instant.getTime();
    if (time >= thisStart.getTime() && time < nextStart) thisWeek.push(task);
    else if (time >= priorStart && time < thisStart.getTime()) priorWeek.push(task);
  }
  const splitWeek = thisWeek.length > 0 || priorWeek.length === 0 ? "this" : "prior";
  const splitCounts = quadrantCounts(splitWeek === "this" ? thisWeek : priorWeek);
  return {
    weekKey: isoWeekKey(now),
    thisWeekCount: thisWeek.length,
    priorWeekCount: priorWeek.length,
    splitWeek,
    splitCounts,
    insight: weekInsight(splitCounts),
  };
}

export function shouldShowWeekReview(dismissedWeek: string, stats: WeekReviewStats): boolean {
  return stats.thisWeekCount + stats.priorWeekCount > 0 && dismissedWeek !== stats.weekKey;
}
