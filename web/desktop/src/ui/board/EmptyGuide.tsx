import { useId } from "react";
import { useTranslator } from "../../i18n/useTranslator";

interface EmptyGuideProps {
  matrixName: string;
  onAddTask: () => void;
  onOpenAi: () => void;
  onHide: () => void;
}

// Lies over the board of an empty matrix; the layer lets the pointer through except on its card.
export function EmptyGuide({ matrixName, onAddTask, onOpenAi, onHide }: EmptyGuideProps) {
  const { t } = useTranslator();
  const headingId = useId();
  const name = matrixName.trim() === "" ? t("emptyGuide.yourMatrix") : matrixName;
  return (
    <div className="empty-guide-layer">
      <section className="empty-guide-card" role="region" aria-label={t("emptyGuide.label")}>
        <h2 id={headingId}>{t("emptyGuide.title", { name })}</h2>
        <p>{t("emptyGuide.copy")}</p>
        <div className="empty-guide-actions">
          <button type="button" className="btn primary" onClick={onAddTask}>
            {t("common.addTask")}
          </button>
          <button type="button" className="btn" onClick={onOpenAi}>
            {t("ai.classifier")}
          </button>
        </div>
        <footer className="empty-guide-footer">
          <button type="button" className="link-btn" onClick={onHide}>
            {t("emptyGuide.hide")}
          </button>
        </footer>
      </section>
    </div>
  );
}
