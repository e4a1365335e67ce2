import { useState, type FormEvent } from "react";
import { useTranslator } from "../../i18n/useTranslator";
import { DateTimeField } from "../controls/DateTimeField";
import { Modal } from "../controls/Modal";
import { displayOf, quadrantStyle } from "../board/quadrants";
import { UnreadableFieldLine, unreadableFieldProblem } from "./unreadableField";
import { useBusy } from "./useBusy";

export interface AddTaskInput {
  title: string;
  quadrant: 1 | 2 | 3 | 4;
  due: string;
  notes: string;
  source: "manual";
}

interface AddTaskDialogProps {
  quadrant: 1 | 2 | 3 | 4;
  onSave: (input: AddTaskInput) => unknown;
  onClose: () => void;
}

export function AddTaskDialog({ quadrant, onSave, onClose }: AddTaskDialogProps) {
  const { t } = useTranslator();
  const { busy, run } = useBusy();
  const [title, setTitle] = useState("");
  const [due, setDue] = useState("");
  const [problem, setProblem] = useState("");
  const display = displayOf(quadrant);

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const trimmed = title.trim();
    if (trimmed === "" || busy) return;
    // A date typed only in part reads as no date at all: say so rather than adding the
    // task without the date the user meant.
    const unreadable = unreadableFieldProblem(event.currentTarget);
    setProblem(unreadable);
    if (unreadable !== "") return;
    void run(() => onSave({ title: trimmed, quadrant, due: due.trim(), notes: "", source: "manual" }));
  };

  return (
    <Modal title={t("addTask.title", { quadrant, name: t(display.labelKey) })} onClose={onClose} closeDisabled={busy}>
      <p className="modal-subtitle quadrant-subtitle" style={quadrantStyle(quadrant)}>
        {t(display.actionKey)}
      </p>
      <form className="dialog-form" noValidate onSubmit={submit}>
        <label className="field">
          <span className="field-label">{t("common.task")}</span>
          <input
            type="text"
            required
            data-autofocus="true"
            value={title}
            placeholder={t("common.taskPlaceholder")}
            disabled={busy}
            onChange={(event) => setTitle(event.target.value)}
          />
        </label>
        <label className="field">
          <span className="field-label">{t("addTask.dueDateOptional")}</span>
          <DateTimeField
            kind="date"
            value={due}
            disabled={busy}
            onChange={(value) => {
              setDue(value);
              setProblem("");
            }}
          />
        </label>
        <UnreadableFieldLine problem={problem} />
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn primary" disabled={busy}>
            {busy ? t("common.adding") : t("common.addTask")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
