import { afterAll, describe, expect, it } from "vitest";
import { buildTask } from "../../../../core";
import { isoWeekKey, shouldShowWeekReview, startOfLocalWeek, weekInsight, weekReviewStats } from "./weekReview";

// A zone with a daylight-saving change, so week boundaries are checked across one. Set before
// any date of the tables below is made.
const originalTz = process.env.TZ;
process.env.TZ = "Europe/Berlin";
afterAll(() => {
  process.env.TZ = originalTz;
});

function done(completedAt: Date, quadrant = 1) {
  return buildTask({ title: "t", quadrant, completed: true, completedAt: completedAt.toISOString() });
}

describe("week keys", () => {
  it.each([
    [new Date(2024, 11, 31), "2025-W01"],
    [new Date(2021, 0, 1), "2020-W53"],
    [new Date(2025, 1, 12), "2025-W07"],
    [new Date(2025, 2, 30, 12), "2025-W13"], // the Sunday clocks go forward
    [new Date(2025, 2, 31, 0, 30), "2025-W14"],
    [new Date(2024, 9, 27, 23, 59), "2024-W43"], // the Sunday clocks go back
    [new Date(NaN), ""],
  ])("%s is in %s", (date, key) => {
    expect(isoWeekKey(date)).toBe(key);
  });

  it("a week starts on Monday at local midnight across a clock change", () => {
    const start = startOfLocalWeek(new Date(2025, 2, 30, 23, 0))!;
    expect([start.getFullYear(), start.getMonth(), start.getDate(), start.getHours()]).toEqual([2025, 2, 24, 0]);
  });
});

describe("weekReviewStats", () => {
  // Monday 31 March 2025, just after a clock change the night before.
  const now = new Date(2025, 2, 31, 10, 0);

  it("counts Sunday 23:59 in its week and Monday 00:00 in the next", () => {
    const stats = weekReviewStats(
      [done(new Date(2025, 2, 30, 23, 59)), done(new Date(2025, 2, 31, 0, 0)), done(new Date(2025, 2, 24, 0, 0)), done(new Date(2025, 2, 23, 23, 59))],
      now,
    );
    expect(stats.thisWeekCount).toBe(1);
    expect(stats.priorWeekCount).toBe(2);
    expect(stats.weekKey).toBe("2025-W14");
  });

  it("splits by last week when this week has nothing yet", () => {
    const tasks = [1, 1, 1, 2].map((q) => done(new Date(2025, 2, 26, 12), q));
    const stats = weekReviewStats(tasks, now);
    expect(stats.splitWeek).toBe("prior");
    expect(stats.splitCounts).toEqual({ 1: 3, 2: 1, 3: 0, 4: 0 });
    expect(stats.insight).toBe("weekReview.insightUrgent");
  });

  it("leaves out open tasks and unreadable stamps", () => {
    const open = buildTask({ title: "open", completedAt: now.toISOString() });
    const unreadable = buildTask({ title: "x", status: "completed", completedAt: "yesterday-ish", updatedAt: "nope" });
    const stats = weekReviewStats([open, unreadable], now);
    expect(stats.thisWeekCount + stats.priorWeekCount).toBe(0);
    expect(stats.splitWeek).toBe("this");
  });

  it.each([
    [{ 1: 3, 2: 1, 3: 0, 4: 0 }, "weekReview.insightUrgent"],
    [{ 1: 5, 2: 2, 3: 0, 4: 0 }, ""],
    [{ 1: 2, 2: 0, 3: 0, 4: 0 }, ""],
  ])("insight for %j", (counts, expected) => {
    expect(weekInsight(counts)).toBe(expected);
  });

  it("shows the card once per week with completions", () => {
    const stats = weekReviewStats([done(new Date(2025, 2, 26, 12))], now);
    expect(shouldShowWeekReview("", stats)).toBe(true);
    expect(shouldShowWeekReview("2025-W14", stats)).toBe(false);
    expect(shouldShowWeekReview("", weekReviewStats([], now))).toBe(false);
  });
});
