import {
  addDays,
  addDaysToDateTime,
  addMonthsToDateTime,
  addMonthsToDay,
  dueBucketOf,
  isDayKey,
  localDayKey,
  parseInstant,
  recurrenceLabel,
  rollForward,
} from "./dates";
import { buildTask, type TaskInput } from "./task";
import { describeInTimeZones, fixedClock, local } from "./testing/timeZones";

function task(fields: TaskInput) {
  return buildTask({ id: "t1", title: "Water plants", ...fields }, fixedClock(new Date("2024-01-01T00:00:00Z")));
}

describe("day keys", () => {
  it.each([
    ["2024-02-28", 1, "2024-02-29"],
    ["2024-12-31", 1, "2025-01-01"],
    ["2024-03-10", 1, "2024-03-11"],
    ["2024-11-03", 1, "2024-11-04"],
    ["2024-03-01", -1, "2024-02-29"],
    ["2024-05-11T08:00", 1, "2024-05-12"],
    ["2024-02-30", 1, ""],
    ["", 1, ""],
    ["9999-12-31", 1, ""],
  ])("addDays(%s, %i) = %s", (key, n, result) => {
    expect(addDays(key, n)).toBe(result);
  });

  it.each([
    ["2024-01-31", 1, 0, "2024-02-29"],
    ["2023-01-31", 1, 0, "2023-02-28"],
    ["2024-02-29", 1, 31, "2024-03-31"],
    ["2024-11-15", 3, 0, "2025-02-15"],
    ["2024-03-31", -1, 0, "2024-02-29"],
    ["2024-01-15", -13, 0, "2022-12-15"],
    ["2024-02-29", 12, "07", "2025-02-07"],
    ["2024-02-30", 1, 0, ""],
    ["2024-01-31T00:00", 1, 0, ""],
  ])("addMonthsToDay(%s, %i, %o) = %s", (key, n, anchor, result) => {
    expect(addMonthsToDay(key, n, anchor)).toBe(result);
  });

  it("checks day keys strictly", () => {
    expect([isDayKey("2024-02-29"), isDayKey("2023-02-29"), isDayKey("2024-2-9"), isDayKey(null)]).toEqual([
      true,
      false,
      false,
      false,
    ]);
  });

  it.each([
    ["2024-05-09", "overdue"],
    ["2024-05-10", "today"],
    ["2024-05-11", "tomorrow"],
    ["2024-05-11T23:00", "tomorrow"],
    ["2024-05-12", "next_7_days"],
    ["2024-06-30", "next_7_days"],
  ])("dueBucketOf(%s) with today 2024-05-10 is %s", (due, bucket) => {
    expect(dueBucketOf(due, "2024-05-10")).toBe(bucket);
  });

  it.each([
    [{ frequency: "weekly", interval: 2 }, "Every 2 weeks"],
    [{ frequency: "monthly", interval: 1 }, "Monthly"],
    [{ frequency: "Daily", interval: "3" }, "Every 3 days"],
    [{ frequency: "daily" }, "Daily"],
    [{ frequency: "monthly", interval: 12 }, "Every 12 months"],
    [null, "Repeating"],
    [{ frequency: "yearly" }, "Repeating"],
  ])("recurrenceLabel(%o) = %s", (rule, label) => {
    expect(recurrenceLabel(rule)).toBe(label);
  });

  it("parses instants and gives none for empty or unreadable text", () => {
    expect(parseInstant("2024-05-01T09:30:00.000Z")?.toISOString()).toBe("2024-05-01T09:30:00.000Z");
    expect([parseInstant(""), parseInstant("soon"), parseInstant(undefined)]).toEqual([null, null, null]);
  });
});

describeInTimeZones("local date arithmetic", () => {
  it("takes today's key from the local date", () => {
    expect(localDayKey(local(2024, 5, 10, 0, 5))).toBe("2024-05-10");
    expect(localDayKey(local(2024, 5, 9, 23, 59))).toBe("2024-05-09");
    expect(localDayKey(new Date(Number.NaN))).toBe("");
  });

  it("keeps the local time of day when adding days across a daylight-saving change", () => {
    const start = local(2024, 3, 9, 9, 0).toISOString();
    const moved = new Date(addDaysToDateTime(start, 2));
    expect([moved.getDate(), moved.getHours(), moved.getMinutes()]).toEqual([11, 9, 0]);
    expect(addDaysToDateTime("", 1)).toBe("");
    expect(addDaysToDateTime("2023-02-30T10:00:00Z", 1)).toBe("");
  });

  it("adds months in local time with the anchor or the local day", () => {
    const start = local(2024, 1, 31, 9, 0).toISOString();
    const february = new Date(addMonthsToDateTime(start, 1));
    expect([february.getMonth(), february.getDate(), february.getHours()]).toEqual([1, 29, 9]);
    const march = new Date(addMonthsToDateTime(february.toISOString(), 1, 31));
    expect([march.getMonth(), march.getDate(), march.getHours()]).toEqual([2, 31, 9]);
    expect(addMonthsToDateTime("bad", 1)).toBe("");
  });
});

describeInTimeZones("rollForward", () => {
  const at = (year: number, month: number, day: number, hours = 12) => fixedClock(local(year, month, day, hours));

  it.each([
    { rule: { frequency: "daily", interval: 1 }, due: "2024-05-08", today: [2024, 5, 10], next: "2024-05-11" },
    { rule: { frequency: "weekly", interval: 2 }, due: "2024-05-01", today: [2024, 5, 10], next: "2024-05-15" },
    { rule: { frequency: "monthly", interval: 1 }, due: "2024-01-31", today: [2024, 1, 31], next: "2024-02-29" },
    { rule: { frequency: "weekly", interval: 1 }, due: "", today: [2024, 5, 10], next: "2024-05-17" },
    { rule: { frequency: "daily", interval: 1 }, due: "2024-05-20", today: [2024, 5, 10], next: "2024-05-21" },
    { rule: { frequency: "daily", interval: 1 }, due: "1990-01-01", today: [2024, 5, 10], next: "2024-05-11" },
    { rule: { frequency: "daily", interval: 3 }, due: "1990-01-01", today: [2024, 5, 10], next: "2024-05-11" },
    { rule: { frequency: "daily", interval: 3 }, due: "1990-01-02", today: [2024, 5, 10], next: "2024-05-12" },
    { rule: { frequency: "monthly", interval: 1 }, due: "1900-01-31", today: [2024, 5, 10], next: "2024-05-31" },
    { rule: { frequency: "monthly", interval: 1 }, due: "1900-01-31", today: [2024, 5, 31], next: "2024-06-30" },
    { rule: { frequency: "daily", interval: 1 }, due: "not a date", today: [2024, 5, 10], next: "2024-05-11" },
    { rule: { frequency: "monthly", interval: 1 }, due: "2024-02-30", today: [2024, 5, 10], next: "2024-06-10" },
    { rule: { frequency: "daily", interval: 1 }, due: "2024-05-10T08:00", today: [2024, 5, 10], next: "2024-05-11" },
  ])("rolls a $rule.frequency rule due $due to $next", ({ rule, due, today, next }) => {
    const [y, m, d] = today;
    const rolled = rollForward(task({ due, recurrence: rule }), at(y, m, d));
    expect(rolled.due).toBe(next);
  });

  it("keeps the monthly anchor so a short month does not shorten later ones", () => {
    const first = rollForward(task({ due: "2024-01-31", recurrence: { frequency: "monthly" } }), at(2024, 1, 31));
    expect(first.due).toBe("2024-02-29");
    expect(first.recurrence).toEqual({ frequency: "monthly", interval: 1, anchors: { due: 31 } });
    const second = rollForward(first, at(2024, 2, 29));
    expect(second.due).toBe("2024-03-31");
  });

  it("moves the reminder past now, at least as far as the due date", () => {
    const reminderAt = local(2024, 5, 1, 9, 0).toISOString();
    const rolled = rollForward(
      task({ due: "2024-05-20", reminderAt, reminderEnabled: true, recurrence: { frequency: "daily" } }),
      at(2024, 5, 10, 12),
    );
    expect(rolled.due).toBe("2024-05-21");
    expect(rolled.reminderAt).toBe(local(2024, 5, 11, 9, 0).toISOString());

    const ahead = rollForward(
      task({ due: "2024-05-08", reminderAt: local(2024, 5, 8, 9).toISOString(), recurrence: { frequency: "daily" } }),
      at(2024, 5, 10, 8),
    );
    expect(ahead.due).toBe("2024-05-11");
    expect(ahead.reminderAt).toBe(local(2024, 5, 11, 9).toISOString());
  });

  it("moves scheduled times by the due date's steps and resets the completion", () => {
    const start = local(2024, 5, 8, 14).toISOString();
    const end = local(2024, 5, 8, 15).toISOString();
    const before = task({
      due: "2024-05-08",
      scheduledStart: start,
      scheduledEnd: end,
      snoozedUntil: "2024-05-08T10:00:00.000Z",
      lastNotifiedAt: "2024-05-08T09:00:00.000Z",
      completed: true,
      quadrant: 2,
      notes: "n",
      dueTime: "14:00",
      recurrence: { frequency: "weekly", interval: 1 },
    });
    const clock = at(2024, 5, 10);
    const rolled = rollForward(before, clock);
    const now = clock().toISOString();
    expect(rolled).toEqual({
      ...before,
      completed: false,
      status: "active",
      completedAt: "",
      due: "2024-05-15",
      scheduledStart: local(2024, 5, 15, 14).toISOString(),
      scheduledEnd: local(2024, 5, 15, 15).toISOString(),
      snoozedUntil: "",
      lastNotifiedAt: "",
      recurrenceLastCompletedAt: now,
      updatedAt: now,
      recurrence: { frequency: "weekly", interval: 1 },
    });
    expect(before.completed).toBe(true);
  });

  it("gives empty for unreadable date-times instead of throwing", () => {
    const rolled = rollForward(
      task({ due: "2024-05-08", reminderAt: "whenever", scheduledStart: "2023-02-30T10:00", recurrence: { frequency: "daily" } }),
      at(2024, 5, 10),
    );
    expect([rolled.reminderAt, rolled.scheduledStart, rolled.due]).toEqual(["", "", "2024-05-11"]);
  });

  it("completes a task without a rule", () => {
    const clock = at(2024, 5, 10);
    const rolled = rollForward(task({ due: "2024-05-08" }), clock);
    expect([rolled.completed, rolled.status, rolled.completedAt, rolled.due]).toEqual([
      true,
      "completed",
      clock().toISOString(),
      "2024-05-08",
    ]);
  });
});
