// The reminder scheduler. The tasks are the schedule: once a minute, while some task has
// a reminder, the due ones are notified (a system notification where the shell can, and
// an in-app toast always) and marked in the task, so a reminder fires once.
import { selectDueReminders, type Task } from "../../../core";
import { failureText, invoke, isShellPresent } from "../bridge/bridge";
import { translate } from "../i18n/translate";
import { isWindowVisible } from "../shell/window";

export const REMINDER_POLL_MS = 60_000;
export const SUMMARY_TOAST_MS = 6_500;
const SHOWN_ONE_BY_ONE = 3;

export interface ReminderToast {
  title: string;
  nativeShown: boolean;
  /** Empty for the summary of the reminders beyond the first three. */
  taskId: string;
}

export const SNOOZE_CHOICES = [
  { id: "10m", labelKey: "reminder.snooze10m" },
  { id: "1h", labelKey: "reminder.snooze1h" },
  { id: "tomorrow-9", labelKey: "reminder.snoozeTomorrow" },
] as const;

/** The end of a snooze as ISO text, or null for an unknown choice. */
export function snoozeUntil(choice: string, now: Date): string | null {
  switch (choice) {
    case "10m":
      return new Date(now.getTime() + 10 * 60_000).toISOString();
    case "1h":
      return new Date(now.getTime() + 60 * 60_000).toISOString();
    case "tomorrow-9":
      return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 9, 0, 0, 0).toISOString();
    default:
      return null;
  }
}

export interface NotificationAnswer {
  nativeShown: boolean;
  error?: string;
}

export async function showReminderNotification(text: string): Promise<NotificationAnswer> {
  if (!isShellPresent()) return { nativeShown: false, error: translate("reminder.bridgeUnavailable") };
  try {
    const answer = await invoke("app_show_notification", {
      title: translate("reminder.notificationTitle"),
      body: text || translate("reminder.fallbackTitle"),
    });
    return { nativeShown: Boolean(answer) };
  } catch (failure) {
    return { nativeShown: false, error: failureText(failure) || translate("reminder.nativeFailed") };
  }
}

/** Some open task has a reminder time or a snooze, so the clock has something to watch. */
export function hasArmedReminder(tasks: readonly Task[]): boolean {
  return tasks.some(
    (task) => task.status === "active" && !task.completed && task.reminderEnabled && (task.reminderAt !== "" || task.snoozedUntil !== ""),
  );
}

export interface ReminderSchedulerDeps {
  tasks: () => readonly Task[];
  /** Merges the fields onto the task's latest version and writes it, without an undo step. */
  updateTask: (task: Task, changes: Partial<Task>) => Promise<unknown>;
  now?: () => Date;
  notify?: (text: string) => Promise<NotificationAnswer>;
  windowVisible?: () => Promise<boolean>;
  onToast: (toast: ReminderToast | null) => void;
}

export class ReminderScheduler {
  private interval: ReturnType<typeof setInterval> | null = null;
  private toastTimer: ReturnType<typeof setTimeout> | null = null;
  private toast: ReminderToast | null = null;
  private checking = false;
  private ended = false;
  private readonly now: () => Date;
  private readonly notify: (text: string) => Promise<NotificationAnswer>;
  private readonly windowVisible: () => Promise<boolean>;

  constructor(private readonly deps: ReminderSchedulerDeps) {
    this.now = deps.now ?? (() => new Date());
    this.notify = deps.notify ?? showReminderNotification;
    this.windowVisible = deps.windowVisible ?? isWindowVisible;
  }

  /** Arms or disarms after a change of the task list; staying armed keeps the interval. */
  refresh(): void {
    if (this.ended) return;
    const armed = hasArmedReminder(this.deps.tasks());
    if (armed && this.interval === null) {
      this.interval = setInterval(() => void this.check().catch(() => undefined), REMINDER_POLL_MS);
      void this.check().catch(() => undefined);
    } else if (!armed && this.interval !== null) {
      clearInterval(this.interval);
      this.interval = null;
    }
  }

  async check(): Promise<void> {
    if (this.checking || this.ended) return;
    this.checking = true;
    try {
      const tasks = this.deps.tasks();
      const due = selectDueReminders(tasks, this.now());
      if (due.length === 0) return;
      for (const task of due.slice(0, SHOWN_ONE_BY_ONE)) {
        await this.deliver(task.title || translate("reminder.fallbackTitle"), [task], task.id);
      }
      const rest = due.slice(SHOWN_ONE_BY_ONE);
      if (rest.length > 0) await this.deliver(translate("reminder.moreDue", { count: rest.length }), rest, "");
    } finally {
      this.checking = false;
    }
  }

  private async deliver(text: string, tasks: readonly Task[], taskId: string): Promise<void> {
    const { nativeShown } = await this.notify(text);
    if (this.ended) return;
    this.show({ title: text || translate("reminder.fallbackTitle"), nativeShown, taskId });
    // Shown nowhere: leave the tasks unmarked so the next check tries again.
    if (!nativeShown && !(await this.windowVisible())) return;
    for (const task of tasks) {
      await this.deps.updateTask(task, { lastNotifiedAt: this.now().toISOString(), snoozedUntil: "" });
    }
  }

  private show(toast: ReminderToast | null): void {
    if (this.toastTimer !== null) {
      clearTimeout(this.toastTimer);
      this.toastTimer = null;
    }
    this.toast = toast;
    if (toast && toast.taskId === "") {
      this.toastTimer = setTimeout(() => this.show(null), SUMMARY_TOAST_MS);
    }
    this.deps.onToast(toast);
  }

  dismiss = (): void => this.show(null);

  snooze = async (choice: string): Promise<void> => {
    const taskId = this.toast?.taskId ?? "";
    this.show(null);
    if (taskId === "") return;
    const task = this.deps.tasks().find((entry) => entry.id === taskId);
    const until = snoozeUntil(choice, this.now());
    if (!task || until === null) return;
    try {
      await this.deps.updateTask(task, { snoozedUntil: until });
    } catch {
      // The reminder stays as it was; the write failure is in the error list.
    }
  };

  /** The task of the shown toast, hiding it. */
  takeToastTask = (): string => {
    const taskId = this.toast?.taskId ?? "";
    this.show(null);
    return taskId;
  };

  end(): void {
    this.ended = true;
    if (this.interval !== null) clearInterval(this.interval);
    if (this.toastTimer !== null) clearTimeout(this.toastTimer);
    this.interval = null;
    this.toastTimer = null;
  }
}
