import { localizeVaultMessage, trashDateLabel, type TrashEntry } from "../../../../markdown-store";
import { useTranslator } from "../../i18n/useTranslator";
import { Modal } from "../controls/Modal";
import { displayOf } from "../board/quadrants";
import { useListedEntries } from "./useListedEntries";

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
  const { entries, acting, busy, act, lines } = useListedEntries(listTrash, {
    reading: t("trash.reading"),
    empty: t("trash.empty"),
    readFailed: t("trash.readFailed"),
    actionFailed: t("trash.restoreFailed"),
  });
  const restore = (entry: E) => {
    if (!busy) void act(entry, () => onRestore(entry));
  };

  return (
    <Modal title={t("trash.title")} onClose={onClose} closeDisabled={busy}>
      <p className="modal-subtitle">{t(macDesktop ? "trash.introMac" : "trash.introLinux")}</p>
      {lines}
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
                  onClick={() => restore(entry)}
                >
                  {acting === entry ? t("trash.restoring") : t("trash.restore")}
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
