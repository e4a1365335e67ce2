import { useCallback, useEffect, useRef, useState } from "react";
import { localizeVaultMessage, trashDateLabel, type TrashEntry } from "../../../../markdown-store";
import { useTranslator } from "../../i18n/useTranslator";
import { Modal } from "../controls/Modal";
import { displayOf } from "../board/quadrants";
import { failureText } from "./errorText";

type TrashEntryView = Pick<TrashEntry, "name" | "deletedAt" | "task" | "error">;

interface TrashDialogProps<E extends TrashEntryView> {
  listTrash: () => Promise<readonly E[]>;
  liveTaskIds: ReadonlySet<string>;
  onRestore: (entry: E) => unknown;
  onClose: () => void;
  // Only the macOS desktop app names the Finder; here the file manager is named generically.
  macDesktop?: boolean;
}

export function TrashDialog<E extends TrashEntryView>({ listTrash, liveTaskIds, onRestore, onClose, macDesktop = false }: TrashDialogProps<E>) {
  const { t } = useTranslator();
  const [entries, setEntries] = useState<readonly E[]>([]);
  const [reading, setReading] = useState(true);
  const [problem, setProblem] = useState("");
  const [restoring, setRestoring] = useState<string | null>(null);
  const alive = useRef(true);
  const latest = useRef({ listTrash, onRestore });
  latest.current = { listTrash, onRestore };

  const read = useCallback(async () => {
    setReading(true);
    try {
      const list = await latest.current.listTrash();
      if (alive.current) setEntries(list);
    } catch (failure) {
      if (!alive.current) return;
      setEntries([]);
      setProblem(failureText(failure, t("trash.readFailed")));
    } finally {
      if (alive.current) setReading(false);
    }
  }, [t]);

  useEffect(() => {
    alive.current = true;
    void read();
    return () => {
      alive.current = false;
    };
    // Read once per opening; the list is read again after each restore.
  }, []);

  const restore = async (entry: E) => {
    if (restoring !== null) return;
    setRestoring(entry.name);
    setProblem("");
    try {
      await latest.current.onRestore(entry);
    } catch (failure) {
      if (alive.current) setProblem(failureText(failure, t("trash.restoreFailed")));
    }
    if (!alive.current) return;
    await read();
    if (alive.current) setRestoring(null);
  };

  const busy = restoring !== null;
  let status = "";
  if (reading && entries.length === 0) status = t("trash.reading");
  else if (!reading && entries.length === 0 && !problem) status = t("trash.empty");

  return (
    <Modal title={t("trash.title")} onClose={onClose} closeDisabled={busy}>
      <p className="modal-subtitle">{t(macDesktop ? "trash.introMac" : "trash.introLinux")}</p>
      {problem ? (
        <p className="problem-line" role="alert">
          {problem}
        </p>
      ) : null}
      {status ? (
        <p className="status-line" role="status">
          {status}
        </p>
      ) : null}
      <ul className="dialog-list" aria-label={t("trash.listLabel")}>
        {entries.map((entry) => {
          const task = entry.task;
          const title = task ? task.title || entry.name : entry.name;
          const note = task
            ? [t(displayOf(task.quadrant).actionKey), trashDateLabel(entry.deletedAt)].filter((part) => part !== "").join(" · ")
            : t("common.unreadableTask", { error: localizeVaultMessage(entry.error) });
          return (
            <li key={entry.name} className="trash-row">
              <div className="row-main">
                <strong>{title}</strong>
                <span className="row-note">{note}</span>
              </div>
              {task && liveTaskIds.has(task.id) ? (
                <span className="row-note">{t("trash.alreadyInTasks")}</span>
              ) : task ? (
                <button
                  type="button"
                  className="btn"
                  aria-label={t("trash.restoreLabel", { title })}
                  disabled={busy}
                  onClick={() => void restore(entry)}
                >
                  {restoring === entry.name ? t("trash.restoring") : t("trash.restore")}
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      <div className="dialog-actions">
        <button type="button" className="btn" disabled={busy} onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </Modal>
  );
}
