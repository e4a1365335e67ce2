import { useState, type FormEvent } from "react";
import type { QuadrantId } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";
import { DateTimeField } from "../controls/DateTimeField";
import { Modal } from "../controls/Modal";
import { QUADRANTS, QuadrantGlyph, quadrantStyle } from "../board/quadrants";
import { fromLocalInput, toLocalInput } from "./scheduleState";
import { UnreadableFieldLine, unreadableFieldProblem } from "./unreadableField";

export interface QuickCaptureInput {
  title: string;
  quadrant: QuadrantId;
  reminderEnabled: boolean;
  reminderAt: string;
  source: "manual";
}

const REMINDER_LEAD_MS = 30 * 60_000;

// One title, a quadrant and an optional reminder, added at once.
export function QuickCaptureDialog({ onClose, onSave }: { onClose: () => void; onSave: (input: QuickCaptureInput) => Promise<unknown> }) {
  const { t } = useTranslator();
  const [title, setTitle] = useState("");
  const [quadrant, setQuadrant] = useState<QuadrantId>(1);
  const [reminderEnabled, setReminderEnabled] = useState(false);
  const [reminderAt, setReminderAt] = useState(() => toLocalInput(new Date(Date.now() + REMINDER_LEAD_MS).toISOString()));
  const [saving, setSaving] = useState(false);
  const [problem, setProblem] = useState("");

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const trimmed = title.trim();
    if (!trimmed || saving) return;
    const unreadable = unreadableFieldProblem(event.currentTarget);
    setProblem(unreadable);
    if (unreadable !== "") return;
    setSaving(true);
    try {
      await onSave({ title: trimmed, quadrant, reminderEnabled, reminderAt: reminderEnabled ? fromLocalInput(reminderAt) : "", source: "manual" });
    } catch {
      // The add operation reports its own problems.
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal title={t("quickAdd.title")} onClose={onClose}>
      <form className="dialog-form quick-capture-form" noValidate onSubmit={submit}>
        <label className="field">
          <span className="field-label">{t("common.task")}</span>
          <input type="text" data-autofocus="true" value={title} placeholder={t("quickAdd.placeholder")} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <fieldset className="quick-quadrants">
          <legend>{t("common.quadrant")}</legend>
          {QUADRANTS.map((q) => (
            <button
              key={q}
              type="button"
              className={quadrant === q ? "is-active" : undefined}
              style={quadrantStyle(q)}
              aria-pressed={quadrant === q}
              aria-label={`Q${q} ${t(`quadrant.${q}.action`)}`}
              onClick={() => setQuadrant(q)}
            >
              <QuadrantGlyph quadrant={q} />
              {t(`quadrant.${q}.action`)}
            </button>
          ))}
        </fieldset>
        <label className="check-row">
          <input type="checkbox" checked={reminderEnabled} onChange={(event) => setReminderEnabled(event.target.checked)} />
          {t("quickAdd.addReminder")}
        </label>
        <label className="field">
          <span className="field-label">{t("quickAdd.reminderTime")}</span>
          <DateTimeField kind="datetime" value={reminderAt} disabled={!reminderEnabled} onChange={setReminderAt} />
        </label>
        <UnreadableFieldLine problem={problem} />
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn primary" disabled={!title.trim()}>
            {t("common.addTask")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
