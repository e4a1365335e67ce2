import { useState, type FormEvent } from "react";
import { useTranslator } from "../../i18n/useTranslator";
import { Modal } from "../controls/Modal";
import { useBusy } from "./useBusy";

export type MatrixTemplate = "school" | "work" | "custom";

export const MATRIX_TEMPLATES: readonly { id: MatrixTemplate; labelKey: string }[] = [
  { id: "school", labelKey: "addMatrix.templateSchool" },
  { id: "work", labelKey: "addMatrix.templateWork" },
  { id: "custom", labelKey: "addMatrix.templateCustom" },
];

interface AddMatrixDialogProps {
  // Shown names of the matrices that exist already.
  existingNames: readonly string[];
  onSave: (input: { name: string; template: MatrixTemplate }) => unknown;
  onClose: () => void;
}

export function AddMatrixDialog({ existingNames, onSave, onClose }: AddMatrixDialogProps) {
  const { t } = useTranslator();
  const { busy, run } = useBusy();
  const [template, setTemplate] = useState<MatrixTemplate>("school");
  const [customName, setCustomName] = useState("");

  const presetKey = MATRIX_TEMPLATES.find((entry) => entry.id === template)?.labelKey ?? "";
  const nameInForce = template === "custom" ? customName.trim() : t(presetKey);
  const shownName = template === "custom" ? customName : t(presetKey);
  const folded = nameInForce.toLocaleLowerCase();
  const duplicate = nameInForce !== "" && existingNames.some((name) => name.trim().toLocaleLowerCase() === folded);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (nameInForce === "" || busy) return;
    void run(() => onSave({ name: nameInForce, template }));
  };

  return (
    <Modal title={t("addMatrix.title")} onClose={onClose} closeDisabled={busy}>
      <p className="modal-subtitle">{t("addMatrix.intro")}</p>
      <form className="dialog-form" onSubmit={submit}>
        <div className="field" role="group" aria-label={t("addMatrix.template")}>
          <span className="field-label">{t("addMatrix.template")}</span>
          <div className="choice-group">
            {MATRIX_TEMPLATES.map((entry) => (
              <button
                key={entry.id}
                type="button"
                className="choice-btn"
                aria-pressed={template === entry.id}
                disabled={busy}
                onClick={() => setTemplate(entry.id)}
              >
                {t(entry.labelKey)}
              </button>
            ))}
          </div>
        </div>
        <label className="field">
          <span className="field-label">{t("addMatrix.name")}</span>
          <input
            type="text"
            data-autofocus="true"
            value={shownName}
            placeholder={t("addMatrix.namePlaceholder")}
            disabled={busy}
            onChange={(event) => {
              setTemplate("custom");
              setCustomName(event.target.value);
            }}
          />
        </label>
        {duplicate ? <p className="settings-note is-warning">{t("addMatrix.duplicateName")}</p> : null}
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn primary" disabled={busy || nameInForce === ""}>
            {t("addMatrix.create")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
