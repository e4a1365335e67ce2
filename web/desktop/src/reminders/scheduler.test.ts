import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Task } from "../../../core";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import { task } from "../ui/testing/tasks";
import { ReminderScheduler, showReminderNotification, snoozeUntil, type NotificationAnswer, type ReminderToast } from "./scheduler";

// A small world: the task list the write path changes, a settable clock, the notifier
// and the window's visibility.
function world(initial: Task[], options: { native?: boolean; visible?: boolean } = {}) {
  let clock = new Date(2024, 4, 10, 14, 3, 20);
  const state = { tasks: initial, native: options.native ?? true, visible: options.visible ?? true };
  const notified: string[] = [];
  const toasts: (ReminderToast | null)[] = [];
  const updateTask = vi.fn(async (target: Task, changes: Partial<Task>) => {
    state.tasks = state.tasks.map((entry) => (entry.id === target.id ? { ...entry, ...changes } : entry));
  });
  const scheduler = new ReminderScheduler({
    tasks: () => state.tasks,
    updateTask,
    now: () => clock,
    notify: async (text): Promise<NotificationAnswer> => {
      notified.push(text);
      return { nativeShown: state.native };
    },
    windowVisible: async () => state.visible,
    onToast: (toast) => toasts.push(toast),
  });
  return {
    state,
    notified,
    toasts,
    updateTask,
    scheduler,
    setClock: (next: Date) => {
      clock = next;
    },
    byId: (id: string) => state.tasks.find((entry) => entry.id === id)!,
  };
}

const remindAt = (iso: string) => ({ reminderEnabled: true, reminderAt: iso });
const PAST = new Date(2024, 4, 10, 14, 0).toISOString();

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  installBridge(undefined);
});

describe("ReminderScheduler", () => {
  it("notifies three tasks by title and the rest in one summary, marking all of them", async () => {
    const w = world(["a", "b", "c", "d", "e"].map((id, index) => task(id, { ...remindAt(PAST), position: index })));
    await w.scheduler.check();
    expect(w.notified).toEqual(["A", "B", "C", "2 more reminders are due. Open Priomark AI to see them."]);
    expect(w.state.tasks.every((entry) => entry.lastNotifiedAt !== "")).toBe(true);
    expect(w.toasts.at(-1)).toEqual({ title: w.notified[3], nativeShown: true, taskId: "" });
    await vi.advanceTimersByTimeAsync(6_500);
    expect(w.toasts.at(-1)).toBeNull();
    await w.scheduler.check();
    expect(w.notified).toHaveLength(4);
  });

  it("holds a reminder shown nowhere until the window is visible", async () => {
    const w = world([task("a", remindAt(PAST))], { native: false, visible: false });
    await w.scheduler.check();
    expect(w.updateTask).not.toHaveBeenCalled();
    w.state.visible = true;
    await w.scheduler.check();
    expect(w.toasts.at(-1)).toEqual({ title: "A", nativeShown: false, taskId: "a" });
    expect(w.byId("a").lastNotifiedAt).not.toBe("");
  });

  it("fires a ten-minute snooze at the first check after it ends, then stays quiet", async () => {
    const w = world([task("a", remindAt(PAST))]);
    await w.scheduler.check();
    await w.scheduler.snooze("10m");
    expect(w.toasts.at(-1)).toBeNull();
    expect(w.byId("a").snoozedUntil).toBe(new Date(2024, 4, 10, 14, 13, 20).toISOString());
    w.setClock(new Date(2024, 4, 10, 14, 13, 0));
    await w.scheduler.check();
    expect(w.notified).toEqual(["A"]);
    w.setClock(new Date(2024, 4, 10, 14, 14, 0));
    await w.scheduler.check();
    expect(w.notified).toEqual(["A", "A"]);
    expect(w.byId("a").snoozedUntil).toBe("");
    w.setClock(new Date(2024, 4, 10, 18, 0, 0));
    await w.scheduler.check();
    expect(w.notified).toHaveLength(2);
  });

  it("stops the check when a write fails, so the rest fire next time", async () => {
    const w = world([task("a", { ...remindAt(PAST), position: 0 }), task("b", { ...remindAt(PAST), position: 1 })]);
    w.updateTask.mockRejectedValueOnce("disk full");
    await expect(w.scheduler.check()).rejects.toBe("disk full");
    expect(w.notified).toEqual(["A"]);
    await w.scheduler.check();
    expect(w.notified).toEqual(["A", "A", "B"]);
  });

  it("polls only while some open task has a reminder", async () => {
    const future = new Date(2024, 4, 10, 14, 5).toISOString();
    const w = world([task("a", remindAt(future)), task("done", { ...remindAt(PAST), completed: true, status: "completed" })]);
    w.scheduler.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.notified).toEqual([]);
    w.setClock(new Date(2024, 4, 10, 14, 5, 30));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(w.notified).toEqual(["A"]);
    w.state.tasks = w.state.tasks.map((entry) => ({ ...entry, reminderEnabled: false }));
    w.scheduler.refresh();
    w.state.tasks = w.state.tasks.map((entry) => ({ ...entry, reminderEnabled: true, lastNotifiedAt: "" }));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(w.notified).toEqual(["A"]);
    w.scheduler.end();
  });
});

describe("snoozeUntil", () => {
  it.each([
    ["10m", new Date(2024, 4, 10, 14, 3, 20), new Date(2024, 4, 10, 14, 13, 20)],
    ["1h", new Date(2024, 4, 10, 14, 3, 20), new Date(2024, 4, 10, 15, 3, 20)],
    ["tomorrow-9", new Date(2024, 4, 10, 0, 30), new Date(2024, 4, 11, 9, 0)],
    ["tomorrow-9", new Date(2024, 11, 31, 23, 0), new Date(2025, 0, 1, 9, 0)],
  ])("%s from %s", (choice, now, end) => {
    expect(snoozeUntil(choice, now)).toBe(end.toISOString());
  });

  it("gives no snooze for an unknown choice", () => {
    expect(snoozeUntil("2d", new Date())).toBeNull();
  });
});

describe("showReminderNotification", () => {
  it("answers not shown outside the shell, and the shell's answer or failure inside it", async () => {
    installBridge(null);
    expect(await showReminderNotification("x")).toEqual({ nativeShown: false, error: "Native notification bridge is unavailable." });
    const fake = new FakeBridge().handle("app_show_notification", () => true);
    installBridge(fake);
    expect(await showReminderNotification("")).toEqual({ nativeShown: true });
    expect(fake.callsOf("app_show_notification")[0]).toEqual({ title: "Priomark AI Reminder", body: "Task reminder" });
    fake.failNext("app_show_notification", "");
    expect(await showReminderNotification("x")).toEqual({ nativeShown: false, error: "Native notification failed." });
  });
});
