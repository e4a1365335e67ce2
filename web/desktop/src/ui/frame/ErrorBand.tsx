import { useState } from "react";
import { X } from "lucide-react";
import { isConflictMessage, localizeVaultMessage, rootNotChosenPath } from "../../../../markdown-store";
import { useTranslator } from "../../i18n/useTranslator";

interface ErrorBandProps {
  errors: readonly string[];
  // Given while a vault is connected.
  onReviewConflicts?: () => void;
  onChooseFolderAgain?: (path: string) => void;
}

// Messages are shown as text only: a task title or an outside error never becomes markup.
export function ErrorBand({ errors, onReviewConflicts, onChooseFolderAgain }: ErrorBandProps) {
  const { t } = useTranslator();
  const [dismissed, setDismissed] = useState<string | null>(null);
  const text = errors.join("\n");
  if (errors.length === 0 || text === dismissed) return null;
  const conflict = onReviewConflicts !== undefined && errors.some((line) => isConflictMessage(line));
  const folder = errors.map((line) => rootNotChosenPath(line)).find((path) => path !== "") ?? "";
  return (
    <section className="error-band" role="alert">
      <div className="error-band-messages">
        {errors.map((line, index) => (
          <p key={index}>{localizeVaultMessage(line)}</p>
        ))}
        {conflict || (folder && onChooseFolderAgain) ? (
          <div className="error-band-actions">
            {conflict ? (
              <button type="button" className="btn" onClick={onReviewConflicts}>
                {t("errors.reviewConflicts")}
              </button>
            ) : null}
            {folder && onChooseFolderAgain ? (
              <button type="button" className="btn" onClick={() => onChooseFolderAgain(folder)}>
                {t("errors.chooseFolderAgain")}
              </button>
            ) : null}
          </div>
        ) : null}
      </div>
      <button
        type="button"
        className="icon-btn hit-target"
        title={t("common.dismiss")}
        aria-label={t("errors.dismiss")}
        onClick={() => setDismissed(text)}
      >
        <X size={13} aria-hidden="true" />
      </button>
    </section>
  );
}
