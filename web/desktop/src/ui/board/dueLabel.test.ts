import { describe, expect, it } from "vitest";
import { DEFAULT_TRANSLATOR } from "../../i18n/translate";
import { dueLabel } from "./dueLabel";

const { t } = DEFAULT_TRANSLATOR;
const today = "2025-03-10"; // a Monday

function label(due: string, dueTime = "") {
  return dueLabel({ due, dueTime }, today, t, "en-US");
}

describe("dueLabel", () => {
  it("has no pill without a due date", () => {
    expect(label("")).toBeNull();
  });

  it.each([
    ["2025-03-09", "", "Due Mar 09", "overdue"],
    ["2025-03-10", "", "Today", "today"],
    ["2025-03-11", "", "Tomorrow", "tomorrow"],
    ["2025-03-12", "", "Wed", "week"],
    ["2025-03-17", "", "Mon", "week"],
    ["2025-03-18", "", "Mar 18", "future"],
    ["2025-03-10", "09:05", "Today 9:05 AM", "today"],
    ["2025-03-09", "17:30", "Due Mar 09 5:30 PM", "overdue"],
    ["2025-03-10", "9:5", "Today 9:5", "today"],
    ["2025-03-10", "25:00", "Today 25:00", "today"],
    ["2025-03-11T08:00", "", "Tomorrow", "tomorrow"],
  ])("%s %s reads %s (%s)", (due, time, text, tone) => {
    const result = label(due, time);
    expect(result?.text.replace(/\u202f/g, " ")).toBe(text);
    expect(result?.tone).toBe(tone);
  });

  it("shows an unreadable due value as written, with a spoken explanation", () => {
    expect(label("2025-02-30")).toEqual({
      text: "2025-02-30",
      tone: "unreadable",
      description: "2025-02-30, which is not a date the app can read",
    });
    expect(label("next week")?.tone).toBe("unreadable");
  });
});
