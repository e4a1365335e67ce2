import { describe, expect, it } from "vitest";
import { carryDates, localMomentIso, parseDateHints } from "./naturalDates";

const NOW = new Date(2025, 5, 4, 10, 2); // a Wednesday

describe("parseDateHints", () => {
  it.each([
    ["Pay rent tomorrow", "2025-06-05", undefined],
    ["call mom friday", "2025-06-06", undefined],
    ["call mom next friday", "2025-06-06", undefined],
    ["the dentist wednesday", "2025-06-04", undefined],
    ["next wednesday dentist", "2025-06-11", undefined],
    ["submit report by june 12", "2025-06-12", undefined],
    ["12 june 2026", "2026-06-12", undefined],
    ["pay rent march 3", "2026-03-03", undefined],
    ["the 15th", "2025-06-15", undefined],
    ["the 2nd", "2025-07-02", undefined],
    ["the 31st", undefined, undefined],
    ["feb 30", undefined, undefined],
    ["end of month taxes", "2025-06-30", undefined],
    ["weekend hike", "2025-06-08", undefined],
    ["next weekend hike", "2025-06-15", undefined],
    ["prep for tomorrow's meeting on friday", "2025-06-06", undefined],
    ["meeting friday, no wait thursday", "2025-06-05", undefined],
    ["tonight call grandpa", "2025-06-04", "20:00"],
    ["call at 5", "2025-06-04", "17:00"],
    ["call mom at 7", "2025-06-04", "07:00"],
    ["meet at 10:30", "2025-06-04", "10:30"],
    ["9:30 tonight", "2025-06-04", "09:30"],
    ["at 7 in the evening call", "2025-06-04", "19:00"],
    ["in 2 days", "2025-06-06", undefined],
    ["within the next few days", "2025-06-07", undefined],
    ["in a few weeks", "2025-06-25", undefined],
    ["in 3 hours", "2025-06-04", "13:05"],
    ["in half an hour", "2025-06-04", "10:35"],
    ["in a minute", "2025-06-04", "10:05"],
    ["in 48 hours", "2025-06-06", "10:05"],
    ["after work groceries", "2025-06-04", "18:00"],
    ["by lunch send memo", "2025-06-04", "12:00"],
    ["in may", "2026-05-01", undefined],
    ["in June", "2025-06-01", undefined],
    ["next month dentist", "2025-07-01", undefined],
    ["since march", undefined, undefined],
    ["may i call", undefined, undefined],
    ["next week at 5", undefined, undefined],
    ["2025-02-30 pay", "2025-02-30", undefined],
    ["Tomorrow dentist, friday at 10 gym", "2025-06-05", undefined],
    ["3:15 call", "2025-06-04", "15:15"],
    ["3:15 in the morning", "2025-06-04", "03:15"],
    ["submit by midnight tonight", "2025-06-04", "23:59"],
    ["midnight tonight pay rent", "2025-06-04", "23:59"],
    ["pay before midnight", "2025-06-04", "23:59"],
  ])("%s", (text, due, dueTime) => {
    const hints = parseDateHints(text, NOW);
    expect(hints.due).toBe(due);
    expect(hints.dueTime).toBe(dueTime);
    expect(hints.reminderEnabled).toBeUndefined();
  });

  it("turns a reminder wish with a time into a reminder at that local moment", () => {
    expect(parseDateHints("remind me to call mom tomorrow at 9", NOW)).toEqual({
      due: "2025-06-05",
      dueTime: "09:00",
      reminderEnabled: true,
      reminderAt: new Date(2025, 5, 5, 9, 0).toISOString(),
    });
  });

  it("gives no local moment for parts that are not numbers", () => {
    expect(localMomentIso("2025-06-05", "9:xx")).toBe("");
    expect(localMomentIso("", "09:00")).toBe("");
  });
});

describe("carryDates", () => {
  const carry = (capture: string, segments: string[]) =>
    carryDates(
      segments.map((s) => parseDateHints(s, NOW)),
      segments,
      capture,
      NOW,
    ).map((h) => [h.due, h.dueTime]);

  it.each([
    ["Tomorrow I need to call mom and pay rent.", ["call mom", "pay rent"], [["2025-06-05", undefined], ["2025-06-05", undefined]]],
    ["Call mom tomorrow and pay rent.", ["Call mom tomorrow", "pay rent"], [["2025-06-05", undefined], ["2025-06-05", undefined]]],
    ["Call mom tomorrow, pay rent.", ["Call mom tomorrow", "pay rent"], [["2025-06-05", undefined], [undefined, undefined]]],
    ["Tomorrow at 9 call mom and email the bank.", ["Tomorrow at 9 call mom", "email the bank"], [["2025-06-05", "09:00"], ["2025-06-05", "09:00"]]],
    ["Tomorrow at 9 call mom and lunch with Ana.", ["Tomorrow at 9 call mom", "lunch with Ana"], [["2025-06-05", "09:00"], ["2025-06-05", undefined]]],
    ["Friday call the bank. Pay rent.", ["Friday call the bank", "Pay rent"], [["2025-06-06", undefined], [undefined, undefined]]],
    ["Tomorrow: call mom. Friday: pay rent", ["call mom", "pay rent"], [["2025-06-05", undefined], ["2025-06-06", undefined]]],
    ["On Friday call the bank, then email Ana", ["On Friday call the bank", "email Ana"], [["2025-06-06", undefined], ["2025-06-06", undefined]]],
  ])("%s", (capture, segments, expected) => {
    expect(carry(capture, segments)).toEqual(expected);
  });

  it("never carries a reminder", () => {
    const segments = ["remind me tomorrow at 9 to call mom", "pay rent"];
    const out = carryDates(segments.map((s) => parseDateHints(s, NOW)), segments, segments.join(" and "), NOW);
    expect(out[1].reminderEnabled).toBeUndefined();
  });
});
