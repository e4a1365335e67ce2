import { useState, type FormEvent } from "react";
import { clearedSchedule, type Task } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";
import { DateTimeField } from "../controls/DateTimeField";
import { DropdownSelect } from "../controls/DropdownSelect";
import { Modal } from "../controls/Modal";
import {
  MAX_REPEAT_INTERVAL,
  applyDueEdit,
  applyReminderEdit,
  clampRepeatInterval,
  dueMoment,
  fromLocalInput,
  initialSchedule,
  repeatUnitLabel,
  sameInstant,
  savedRecurrence,
  type ScheduleState,
} from "./scheduleState";
import { UnreadableFieldLine, unreadableFieldProblem } from "./unreadableField";

export interface ScheduleDialogProps {
  task: Task;
  onClose: () => void;
  onSave: (fields: Partial<Task>) => Promise<unknown>;
}

// One task's due day, due time, reminder and repeat rule.
export function ScheduleDialog({ task, onClose, onSave }: ScheduleDialogProps) {
  const { t } = useTranslator();
  const [state, setState] = useState<ScheduleState>(() => initialSchedule(task));
  const [saving, setSaving] = useState(false);
  const [problem, setProblem] = useState("");
  const moment = dueMoment(state);
  const due = (change: Partial<ScheduleState>) => setState((s) => applyDueEdit(s, change));
  const reminder = (change: Partial<ScheduleState>) => setState((s) => applyReminderEdit(s, change));

  const save = async (fields: Partial<Task>) => {
    if (saving) return;
    setSaving(true);
    try {
      await onSave(fields);
    } catch {
      // The save operation reports its own problems.
    } finally {
      setSaving(false);
    }
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const unreadable = unreadableFieldProblem(event.currentTarget);
    setProblem(unreadable);
    if (unreadable !== "") return;
    const dueDay = state.dueEnabled ? state.due : "";
    const reminderAt = state.reminderEnabled ? fromLocalInput(state.reminderAt) : "";
    const recurrence = savedRecurrence(task, state, { ...task, due: dueDay, reminderAt });
    const changed = state.reminderEnabled !== task.reminderEnabled || !sameInstant(reminderAt, task.reminderAt);
    void save({
      due: dueDay,
      dueTime: state.dueTimeEnabled ? state.dueTime : "",
      reminderEnabled: state.reminderEnabled,
      reminderAt,
      snoozedUntil: changed ? "" : task.snoozedUntil || "",
      lastNotifiedAt: changed ? "" : task.lastNotifiedAt || "",
      recurrence,
    });
  };

  return (
    <Modal title={t("schedule.title")} size="wide" onClose={onClose}>
      <form className="dialog-form schedule-form" noValidate onSubmit={submit}>
        <p className="dialog-subtitle">{task.title || t("common.task")}</p>
        <section className="schedule-section">
          <h3>{t("field.due")}</h3>
          <div className="schedule-row">
            <label>
              <input type="checkbox" data-autofocus="true" checked={state.dueEnabled} onChange={(e) => due({ dueEnabled: e.target.checked })} />
              {t("field.due")}
            </label>
            <DateTimeField
              kind="date"
              aria-label={t("schedule.dueDateValue")}
              value={state.due}
              onChange={(value) => due({ due: value, dueEnabled: true })}
            />
          </div>
          <div className="schedule-row">
            <label>
              <input
                type="checkbox"
                checked={state.dueTimeEnabled}
                onChange={(e) => due(e.target.checked ? { dueTimeEnabled: true, dueEnabled: true } : { dueTimeEnabled: false })}
              />
              {t("field.dueTime")}
            </label>
            <DateTimeField
              kind="time"
              aria-label={t("schedule.dueTimeValue")}
              value={state.dueTime}
              onChange={(value) => due({ dueTime: value, dueTimeEnabled: true, dueEnabled: true })}
            />
          </div>
        </section>
        <section className="schedule-section">
          <h3>{t("field.reminderAt")}</h3>
          <label className="check-row">
            <input
              type="checkbox"
              checked={state.reminderFollowsDue}
              disabled={!moment}
              onChange={(e) =>
                setState((s) =>
                  e.target.checked
                    ? { ...s, reminderFollowsDue: true, reminderTouched: true, reminderEnabled: true, reminderAt: dueMoment(s) || s.reminderAt }
                    : { ...s, reminderFollowsDue: false, reminderTouched: true },
                )
              }
            />
            {t("schedule.remindAtDueTime")}
          </label>
          {!moment ? <p className="schedule-hint">{t("schedule.remindNeedsDue")}</p> : null}
          <div className="schedule-row">
            <label>
              <input type="checkbox" checked={state.reminderEnabled} onChange={(e) => reminder({ reminderEnabled: e.target.checked })} />
              {t("field.reminderAt")}
            </label>
            <DateTimeField
              kind="datetime"
              aria-label={t("quickAdd.reminderTime")}
              value={state.reminderAt}
              disabled={state.reminderFollowsDue}
              onChange={(value) => reminder({ reminderAt: value, reminderEnabled: true })}
            />
          </div>
        </section>
        <section className="schedule-section">
          <h3>{t("schedule.repeat")}</h3>
          <div className="schedule-row">
            <span>{t("schedule.frequency")}</span>
            <DropdownSelect
              ariaLabel={t("schedule.repeatFrequency")}
              value={state.recurrence}
              options={[
                { value: "", label: t("recurrence.none") },
                { value: "daily", label: t("recurrence.daily") },
                { value: "weekly", label: t("recurrence.weekly") },
                { value: "monthly", label: t("recurrence.monthly") },
              ]}
              onChange={(value) => setState((s) => ({ ...s, recurrence: value }))}
            />
          </div>
          <div className="schedule-row">
            <span>{t("schedule.every")}</span>
            <input
              type="number"
              className="schedule-interval-input"
              aria-label={t("schedule.repeatInterval")}
              min={1}
              max={MAX_REPEAT_INTERVAL}
              step={1}
              disabled={!state.recurrence}
              value={state.recurrenceInterval}
              onChange={(e) => {
                const value = e.target.value;
                setState((s) => ({ ...s, recurrenceInterval: value }));
              }}
              onBlur={() => setState((s) => ({ ...s, recurrenceInterval: String(clampRepeatInterval(s.recurrenceInterval)) }))}
            />
            <span className="schedule-interval-unit">{repeatUnitLabel(state.recurrence, state.recurrenceInterval)}</span>
          </div>
        </section>
        <UnreadableFieldLine problem={problem} />
        <div className="dialog-actions schedule-actions">
          <button type="button" className="btn" disabled={saving} onClick={() => void save(clearedSchedule())}>
            {t("schedule.clear")}
          </button>
          <span className="spacer" />
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn primary">
            {t("common.save")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
