import { useId, useState, type FormEvent } from "react";
import { PRIORITIES, tagsFromText, type Priority, type Task } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";
import { Modal } from "../controls/Modal";
import { useBusy } from "./useBusy";

interface TagsPriorityDialogProps {
  task: Pick<Task, "title" | "priority" | "tags">;
  onSave: (fields: { priority: Priority; tags: string[] }) => unknown;
  onClose: () => void;
}

export function TagsPriorityDialog({ task, onSave, onClose }: TagsPriorityDialogProps) {
  const { t } = useTranslator();
  const { busy, run } = useBusy();
  const noteId = useId();
  const [priority, setPriority] = useState<Priority>(
    (PRIORITIES as readonly string[]).includes(task.priority) ? task.priority : "normal",
  );
  const [text, setText] = useState((Array.isArray(task.tags) ? task.tags.map(String) : []).join(", "));
  const tags = tagsFromText(text);
  const result = tags.length > 0 ? t("tags.savedAs", { tags: tags.map((tag) => `#${tag}`).join(" ") }) : t("tags.none");

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    void run(() => onSave({ priority, tags }));
  };

  return (
    <Modal title={t("tags.title")} onClose={onClose} closeDisabled={busy}>
      <p className="modal-subtitle">{task.title}</p>
      <form className="dialog-form" onSubmit={submit}>
        <div className="field" role="radiogroup" aria-label={t("tags.priority")}>
          <span className="field-label">{t("tags.priority")}</span>
          <div className="radio-row">
            {PRIORITIES.map((value) => (
              <label key={value}>
                <input
                  type="radio"
                  name="priority"
                  value={value}
                  checked={priority === value}
                  disabled={busy}
                  onChange={() => setPriority(value)}
                />
                {t(`priority.${value}`)}
              </label>
            ))}
          </div>
        </div>
        <label className="field">
          <span className="field-label">{t("tags.tags")}</span>
          <input
            type="text"
            data-autofocus="true"
            value={text}
            placeholder={t("tags.placeholder")}
            aria-describedby={noteId}
            disabled={busy}
            onChange={(event) => setText(event.target.value)}
          />
        </label>
        <p id={noteId} className="settings-note" aria-live="polite">
          {`${t("tags.hint")} ${result}`}
        </p>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn primary" disabled={busy}>
            {busy ? t("common.saving") : t("common.save")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
