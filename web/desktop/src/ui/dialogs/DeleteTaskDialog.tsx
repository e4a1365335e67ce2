import { useState } from "react";
import type { Task } from "../../../../core";
import { useTranslator } from "../../i18n/useTranslator";
import { Modal } from "../controls/Modal";
import { useBusy } from "./useBusy";

interface DeleteTaskDialogProps {
  task: Pick<Task, "title">;
  vaultConnected: boolean;
  onConfirm: (choice: { skipConfirmation: boolean }) => unknown;
  onClose: () => void;
  // The undo shortcut as written on this platform.
  undoShortcut?: string;
}

export function DeleteTaskDialog({ task, vaultConnected, onConfirm, onClose, undoShortcut = "Ctrl+Z" }: DeleteTaskDialogProps) {
  const { t } = useTranslator();
  const { busy, run } = useBusy();
  const [skip, setSkip] = useState(false);
  return (
    <Modal title={t("deleteTask.title")} onClose={onClose} closeDisabled={busy}>
      <div className="dialog-form">
        <p className="modal-subtitle">{t("deleteTask.question")}</p>
        <p>
          <strong>{task.title || t("common.untitledTask")}</strong>
        </p>
        <p className="settings-note">
          {t(vaultConnected ? "deleteTask.hintVault" : "deleteTask.hintNoVault", { shortcut: undoShortcut })}
        </p>
        <label className="check-row">
          <input type="checkbox" checked={skip} disabled={busy} onChange={(event) => setSkip(event.target.checked)} />
          {t("deleteTask.dontAskAgain")}
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn" data-autofocus="true" disabled={busy} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button
            type="button"
            className="btn danger"
            disabled={busy}
            onClick={() => void run(() => onConfirm({ skipConfirmation: skip }))}
          >
            {busy ? t("deleteTask.deleting") : t("common.delete")}
          </button>
        </div>
      </div>
    </Modal>
  );
}
