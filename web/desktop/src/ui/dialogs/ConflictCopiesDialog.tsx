import type { Task } from "../../../../core";
import { CONFLICT_FIELD_LABELS, CONFLICT_FIELDS, localizeVaultMessage, type ConflictEntry } from "../../../../markdown-store";
import { useTranslator } from "../../i18n/useTranslator";
import { Modal } from "../controls/Modal";
import { displayOf } from "../board/quadrants";
import { useListedEntries } from "./useListedEntries";

const VALUE_LIMIT = 240;
type Translate = (key: string, params?: Record<string, unknown>) => string;

export function conflictValueText(field: string, task: Task, t: Translate): string {
  const value = (task as unknown as Record<string, unknown>)[field];
  let text: string;
  if (field === "quadrant") text = t(displayOf(value).actionKey);
  else if (field === "completed") text = value ? t("common.yes") : t("common.no");
  else if (field === "tags") text = (Array.isArray(value) ? value : []).map((tag) => `#${String(tag)}`).join(" ");
  else text = value === null || value === undefined ? "" : String(value);
  return text.length > VALUE_LIMIT ? `${text.slice(0, VALUE_LIMIT)}…` : text;
}

interface ConflictCopiesDialogProps<E extends Pick<ConflictEntry, "path" | "task" | "live" | "error" | "differences">> {
  listCopies: () => Promise<readonly E[]>;
  onKeepCopy: (entry: E) => unknown;
  onKeepCurrent: (entry: E) => unknown;
  onClose: () => void;
}

export function ConflictCopiesDialog<E extends Pick<ConflictEntry, "path" | "task" | "live" | "error" | "differences">>({ listCopies, onKeepCopy, onKeepCurrent, onClose }: ConflictCopiesDialogProps<E>) {
  const { t } = useTranslator();
  const { entries, busy: acting, act, lines } = useListedEntries(listCopies, {
    reading: t("conflicts.reading"),
    empty: t("conflicts.none"),
    readFailed: t("conflicts.readFailed"),
    actionFailed: t("conflicts.actionFailed"),
  });

  return (
    <Modal title={t("conflicts.title")} size="wide" onClose={onClose} closeDisabled={acting}>
      <p className="modal-subtitle">{t("conflicts.intro")}</p>
      {lines}
      <ul className="dialog-list">
        {entries.map((entry) => {
          const title = entry.live?.title || entry.task?.title || entry.path;
          const keepCurrent = () => void act(entry, () => onKeepCurrent(entry));
          const keepCopy = () => void act(entry, () => onKeepCopy(entry));
          return (
            <li key={entry.path} className="conflict-card">
              <div className="row-main">
                <strong>{title}</strong>
                <span className="conflict-path">{entry.path}</span>
              </div>
              {entry.task && entry.live ? (
                <>
                  {entry.differences.length > 0 ? (
                    <table className="conflict-compare" aria-label={t("conflicts.differencesFor", { title })}>
                      <thead>
                        <tr>
                          <th scope="col">{t("conflicts.field")}</th>
                          <th scope="col">{t("conflicts.current")}</th>
                          <th scope="col">{t("conflicts.thisCopy")}</th>
                        </tr>
                      </thead>
                      <tbody>
                        {CONFLICT_FIELDS.filter((field) => entry.differences.includes(field)).map((field) => (
                          <tr key={field}>
                            <th scope="row">{t(CONFLICT_FIELD_LABELS[field])}</th>
                            <td>{conflictValueText(field, entry.live!, t)}</td>
                            <td>{conflictValueText(field, entry.task!, t)}</td>
                          </tr>
                        ))}
                      </tbody>
                    </table>
                  ) : (
                    <p className="row-note">{t("conflicts.identical")}</p>
                  )}
                  <div className="conflict-actions">
                    <button type="button" className="btn" aria-label={t("conflicts.keepCurrentLabel", { title })} disabled={acting} onClick={keepCurrent}>
                      {t("conflicts.keepCurrent")}
                    </button>
                    <button type="button" className="btn primary" aria-label={t("conflicts.keepCopyLabel", { title })} disabled={acting} onClick={keepCopy}>
                      {t("conflicts.keepCopy")}
                    </button>
                  </div>
                </>
              ) : entry.task ? (
                <>
                  <p className="row-note">{t("conflicts.taskGone")}</p>
                  <div className="conflict-actions">
                    <button type="button" className="btn" aria-label={t("conflicts.discardCopyLabel", { title })} disabled={acting} onClick={keepCurrent}>
                      {t("conflicts.moveToTrash")}
                    </button>
                    <button type="button" className="btn primary" aria-label={t("conflicts.restoreLabel", { title })} disabled={acting} onClick={keepCopy}>
                      {t("conflicts.restoreAsTask")}
                    </button>
                  </div>
                </>
              ) : (
                <>
                  <p className="row-note">{t("common.unreadableTask", { error: localizeVaultMessage(entry.error) })}</p>
                  <div className="conflict-actions">
                    <button type="button" className="btn" aria-label={t("conflicts.discardPathLabel", { path: entry.path })} disabled={acting} onClick={keepCurrent}>
                      {t("conflicts.moveToTrash")}
                    </button>
                  </div>
                </>
              )}
            </li>
          );
        })}
      </ul>
      <div className="dialog-actions">
        <button type="button" className="btn" disabled={acting} onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </Modal>
  );
}
