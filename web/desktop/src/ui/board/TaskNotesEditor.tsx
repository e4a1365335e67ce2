import { useEffect, useRef, useState } from "react";
import type { Task } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";

export const NOTES_SAVE_DELAY_MS = 400;

interface TaskNotesEditorProps {
  task: Task;
  onNotesChange: (task: Task, notes: string) => void;
  /** Escape in the field: the notes close, as the other inline editors do. */
  onClose?: () => void;
  saveDelayMs?: number;
}

// Notes are saved after a pause in typing, on leaving the field, and when the editor goes
// away, so switching views right after typing still saves once.
export function TaskNotesEditor({ task, onNotesChange, onClose, saveDelayMs = NOTES_SAVE_DELAY_MS }: TaskNotesEditorProps) {
  const { t } = useTranslator();
  const [text, setText] = useState(task.notes);
  const pending = useRef<string | null>(null);
  const timer = useRef<number | null>(null);
  const latest = useRef({ task, onNotesChange });
  latest.current = { task, onNotesChange };

  const flush = () => {
    if (timer.current !== null) {
      window.clearTimeout(timer.current);
      timer.current = null;
    }
    const value = pending.current;
    pending.current = null;
    if (value === null) return;
    const { task: current, onNotesChange: report } = latest.current;
    if (value !== current.notes) report(current, value);
  };

  // While the user's text waits to be saved, notes arriving from outside do not replace it.
  useEffect(() => {
    if (pending.current === null) setText(task.notes);
  }, [task.notes]);

  useEffect(() => flush, []);

  return (
    <textarea
      className="task-notes-area"
      value={text}
      placeholder={t("task.notesPlaceholder")}
      aria-label={t("task.notesFor", { title: task.title })}
      onChange={(event) => {
        setText(event.target.value);
        pending.current = event.target.value;
        if (timer.current !== null) window.clearTimeout(timer.current);
        timer.current = window.setTimeout(flush, saveDelayMs);
      }}
      onBlur={flush}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || !onClose) return;
        event.preventDefault();
        flush();
        onClose();
      }}
    />
  );
}
