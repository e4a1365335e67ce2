// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { task } from "../testing/tasks";
import { QuickCaptureDialog } from "./QuickCaptureDialog";
import { ScheduleDialog } from "./ScheduleDialog";
import { applyDueEdit, clampRepeatInterval, fromLocalInput, initialSchedule, repeatUnitLabel, toLocalInput } from "./scheduleState";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("schedule rules", () => {
  it.each([
    [150, 99, "days"],
    [0, 1, "day"],
    ["3", 3, "days"],
  ])("clamps an interval of %j", (raw, clamped, unit) => {
    expect(clampRepeatInterval(raw)).toBe(clamped);
    expect(repeatUnitLabel("daily", raw)).toBe(unit);
  });

  it("reads local field values back and forth", () => {
    const at = new Date(2025, 5, 4, 14, 47).toISOString();
    expect(toLocalInput(at)).toBe("2025-06-04T14:47");
    expect(fromLocalInput("2025-06-04T14:47")).toBe(at);
    expect(fromLocalInput("2025-02-30T10:00")).toBe("");
    expect(toLocalInput("garbage text here")).toBe("garbage text her");
  });

  it("lets an untouched reminder follow the due moment, never one set apart", () => {
    const now = new Date(2025, 5, 4, 9, 0);
    const fresh = initialSchedule(task("a", { title: "x" }), now);
    const following = applyDueEdit(fresh, { dueTimeEnabled: true, dueEnabled: true });
    expect(following).toMatchObject({ reminderFollowsDue: true, reminderEnabled: true, reminderAt: "2025-06-04T09:00" });
    expect(applyDueEdit(following, { dueEnabled: false })).toMatchObject({ reminderFollowsDue: false, reminderEnabled: false });
    const apart = initialSchedule(
      task("b", { title: "x", due: "2025-06-05", dueTime: "10:00", reminderEnabled: true, reminderAt: new Date(2025, 5, 5, 8, 0).toISOString() }),
      now,
    );
    expect(apart.reminderFollowsDue).toBe(false);
    expect(applyDueEdit(apart, { dueTime: "11:00" }).reminderAt).toBe("2025-06-05T08:00");
  });
});

describe("QuickCaptureDialog", () => {
  it("offers a reminder half an hour ahead and adds the typed task", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 5, 4, 14, 47));
    const onSave = vi.fn(async () => {});
    render(<QuickCaptureDialog onClose={vi.fn()} onSave={onSave} />);
    expect((screen.getByLabelText("Reminder time") as HTMLInputElement).value).toBe("2025-06-04 15:17");
    expect((screen.getByRole("button", { name: "Add task" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("Capture a task..."), { target: { value: "  Call mom " } });
    fireEvent.click(screen.getByRole("button", { name: /^Q2 / }));
    fireEvent.click(screen.getByLabelText("Add reminder"));
    fireEvent.click(screen.getByRole("button", { name: "Add task" }));
    await waitFor(() => expect(onSave).toHaveBeenCalled());
    expect(onSave).toHaveBeenCalledWith({
      title: "Call mom",
      quadrant: 2,
      reminderEnabled: true,
      reminderAt: new Date(2025, 5, 4, 15, 17).toISOString(),
      source: "manual",
    });
  });
});

describe("ScheduleDialog", () => {
  it("keeps the snooze when the reminder did not change and clears in one save", async () => {
    const onSave = vi.fn(async (_fields: object) => {});
    const t = task("c", { title: "Rent", snoozedUntil: "2025-06-04T10:00:00.000Z" });
    render(<ScheduleDialog task={t} onClose={vi.fn()} onSave={onSave} />);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    expect(onSave.mock.calls[0][0]).toEqual({
      due: "",
      dueTime: "",
      reminderEnabled: false,
      reminderAt: "",
      snoozedUntil: "2025-06-04T10:00:00.000Z",
      lastNotifiedAt: "",
      recurrence: null,
    });
    const clear = screen.getByRole("button", { name: "Clear" }) as HTMLButtonElement;
    await waitFor(() => expect(clear.disabled).toBe(false));
    fireEvent.click(clear);
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(2));
    expect(onSave.mock.calls[1][0]).toMatchObject({ due: "", reminderEnabled: false, recurrence: null, snoozedUntil: "" });
  });

  it("turns the reminder on at the due moment when a due time is ticked", () => {
    render(<ScheduleDialog task={task("d", { title: "Rent" })} onClose={vi.fn()} onSave={vi.fn()} />);
    fireEvent.click(screen.getByLabelText("Due time"));
    expect((screen.getByLabelText("Due date") as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText("Remind me at the due time") as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText("Reminder time") as HTMLInputElement).disabled).toBe(true);
  });
});

describe("ScheduleDialog's repeat rule", () => {
  // Rules as another tool may write them: keys of its own, and a monthly anchor on the 31st
  // kept while the due day sits in a shorter month.
  const monthly = { frequency: "monthly", interval: 1, byHour: 9, note: "x-tool", anchors: { due: 31 } };
  const weekly = { frequency: "weekly", until: "2026-01-01", interval: 2 };
  type Repeat = { frequency?: string; interval?: string };

  async function saveWith(rule: object | null, repeat: Repeat, due = "") {
    const onSave = vi.fn(async (_fields: { recurrence?: unknown }) => {});
    render(<ScheduleDialog task={task("r", { title: "Rent", due: "2025-02-28", recurrence: rule })} onClose={vi.fn()} onSave={onSave} />);
    if (due) fireEvent.change(screen.getByLabelText("Due date value"), { target: { value: due } });
    if (repeat.frequency !== undefined) {
      fireEvent.click(screen.getByRole("button", { name: "Repeat frequency" }));
      fireEvent.click(screen.getByRole("option", { name: repeat.frequency }));
    }
    if (repeat.interval !== undefined) {
      const field = screen.getByLabelText("Repeat interval");
      fireEvent.change(field, { target: { value: repeat.interval } });
      fireEvent.blur(field);
    }
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    return onSave.mock.calls[0][0].recurrence;
  }

  // [case, the task's rule, the Repeat change, a new due day, the rule saved]; key order counts.
  it.each([
    ["a monthly rule, untouched", monthly, {}, "", monthly],
    ["a monthly rule, untouched, with the due day moved", monthly, {}, "2025-03-15", monthly],
    ["a monthly rule, the same frequency chosen again", monthly, { frequency: "Monthly" }, "", monthly],
    ["a monthly rule, a new interval", monthly, { interval: "3" }, "2025-03-15", { ...monthly, interval: 3 }],
    ["a monthly rule made weekly", monthly, { frequency: "Weekly" }, "", { frequency: "weekly", interval: 1, byHour: 9, note: "x-tool" }],
    ["a monthly rule turned off", monthly, { frequency: "No repeat" }, "", null],
    ["a weekly rule, untouched", weekly, {}, "2025-03-15", weekly],
    ["a weekly rule made monthly", weekly, { frequency: "Monthly" }, "2025-03-15", { ...weekly, frequency: "monthly", anchors: { due: 15 } }],
    ["a weekly rule with an interval above the field's limit, untouched", { ...weekly, interval: 150 }, {}, "", { ...weekly, interval: 150 }],
    ["no rule, untouched", null, {}, "", null],
    ["no rule made monthly", null, { frequency: "Monthly", interval: "2" }, "2025-03-15", { frequency: "monthly", interval: 2, anchors: { due: 15 } }],
  ])("%s", async (_name, rule, repeat, due, saved) => {
    const recurrence = await saveWith(rule, repeat as Repeat, due);
    expect(recurrence).toEqual(saved);
    expect(JSON.stringify(recurrence)).toBe(JSON.stringify(saved));
  });
});
