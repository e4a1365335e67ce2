// The reminder scheduler for the life of the app root, and its toast.
import { useEffect, useRef, useState } from "react";
import type { Task } from "../../../core";
import type { AppController } from "../controller/app-controller";
import { useTranslator } from "../i18n/useTranslator";
import { ReminderScheduler, SNOOZE_CHOICES, type ReminderToast } from "./scheduler";

export interface Reminders {
  toast: ReminderToast | null;
  open: () => void;
  snooze: (choice: string) => void;
  dismiss: () => void;
}

export function useReminders(controller: AppController, tasks: readonly Task[]): Reminders {
  const [toast, setToast] = useState<ReminderToast | null>(null);
  const latestTasks = useRef(tasks);
  latestTasks.current = tasks;
  const scheduler = useRef<ReminderScheduler | null>(null);

  useEffect(() => {
    const current = new ReminderScheduler({
      tasks: () => latestTasks.current,
      updateTask: controller.patchTaskQuietly,
      onToast: setToast,
    });
    scheduler.current = current;
    current.refresh();
    return () => {
      current.end();
      scheduler.current = null;
      setToast(null);
    };
  }, [controller]);

  useEffect(() => {
    scheduler.current?.refresh();
  }, [tasks]);

  const actions = useRef({
    open: () => {
      const taskId = scheduler.current?.takeToastTask() ?? "";
      const task = latestTasks.current.find((entry) => entry.id === taskId);
      if (!task) return;
      controller.selectMatrix(task.matrixId);
      controller.setView("matrix");
    },
    snooze: (choice: string) => void scheduler.current?.snooze(choice),
    dismiss: () => scheduler.current?.dismiss(),
  }).current;

  return { toast, ...actions };
}

export function ReminderToastView({ toast, onOpen, onSnooze, onDismiss }: { toast: ReminderToast; onOpen: () => void; onSnooze: (choice: string) => void; onDismiss: () => void }) {
  const { t } = useTranslator();
  return (
    <div className="reminder-toast" role="status" aria-live="polite">
      <strong className="reminder-toast-heading">{t("field.reminderAt")}</strong>
      <span className="reminder-toast-title">{toast.title}</span>
      <small>{t(toast.nativeShown ? "reminder.sentSystem" : "reminder.sentInApp")}</small>
      {toast.taskId !== "" ? (
        <div className="reminder-toast-actions">
          <button type="button" onClick={onOpen}>
            {t("common.open")}
          </button>
          {SNOOZE_CHOICES.map((choice) => (
            <button key={choice.id} type="button" onClick={() => onSnooze(choice.id)}>
              {t(choice.labelKey)}
            </button>
          ))}
          <button type="button" onClick={onDismiss}>
            {t("common.dismiss")}
          </button>
        </div>
      ) : null}
    </div>
  );
}
