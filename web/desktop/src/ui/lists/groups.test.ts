import { describe, expect, it } from "vitest";
import { DEFAULT_TRANSLATOR } from "../../i18n/translate";
import { task } from "../testing/tasks";
import { doneDayGroups, doneDayLabel, doneInLastSevenDays, dueBucketGroups } from "./groups";

const { t } = DEFAULT_TRANSLATOR;

describe("dueBucketGroups", () => {
  const row = (id: string, due: string, dueBucket: string, dueTime = "") => ({ ...task(id, { due, dueTime }), dueBucket });

  it("orders the buckets, drops empty ones and puts timed tasks of a day first", () => {
    const groups = dueBucketGroups([
      row("untimed", "2025-03-10", "today"),
      row("later", "2025-03-12", "next_7_days"),
      row("nine", "2025-03-10", "today", "09:00"),
      row("old", "2024-01-01", "overdue"),
      row("odd", "1/2/2025", "strange"),
    ]);
    expect(groups.map((group) => [group.bucket, group.tasks.map((entry) => entry.id)])).toEqual([
      ["overdue", ["old"]],
      ["today", ["nine", "untimed"]],
      ["next_7_days", ["odd", "later"]],
    ]);
  });

  it("keeps board order for equal keys", () => {
    const groups = dueBucketGroups([row("b", "2025-03-11", "tomorrow"), row("a", "2025-03-11", "tomorrow")]);
    expect(groups[0].tasks.map((entry) => entry.id)).toEqual(["b", "a"]);
  });
});

describe("doneDayGroups", () => {
  it("groups by the local day of the completion stamp in list order, unreadable stamps under one empty key", () => {
    const at = (day: number, hour: number) => new Date(2025, 2, day, hour).toISOString();
    const groups = doneDayGroups([
      task("a", { completed: true, completedAt: at(10, 18) }),
      task("b", { completed: true, completedAt: at(10, 8) }),
      task("c", { completed: true, completedAt: "not a time", updatedAt: "never" }),
      task("d", { completed: true, completedAt: at(9, 23) }),
    ]);
    expect(groups.map((group) => [group.key, group.tasks.map((entry) => entry.id)])).toEqual([
      ["2025-03-10", ["a", "b"]],
      ["", ["c"]],
      ["2025-03-09", ["d"]],
    ]);
  });

  it.each([
    ["", "Earlier"],
    ["2025-03-10", "Today"],
    ["2025-03-09", "Yesterday"],
    ["2025-03-03", "Mon, Mar 03"],
    ["2024-12-30", "Dec 30, 2024"],
  ])("the heading of %j is %j", (key, heading) => {
    expect(doneDayLabel(key, "2025-03-10", "en-US", t)).toBe(heading);
  });
});

describe("doneInLastSevenDays", () => {
  it("counts a rolling seven days back to the same clock time", () => {
    const now = new Date(2025, 2, 10, 12, 0);
    const back = (days: number, minutes = 0) => {
      const date = new Date(2025, 2, 10, 12, minutes);
      date.setDate(date.getDate() - days);
      return task(`d${days}-${minutes}`, { completed: true, completedAt: date.toISOString() });
    };
    expect(doneInLastSevenDays([back(0), back(7), back(7, -1), back(8)], now)).toBe(2);
  });
});
