import { useId } from "react";
import { useTranslator } from "../i18n/useTranslator";

export interface AiIntroCardProps {
  /** Whether classified tasks go to the review dialog before they are added. */
  reviewFirst: boolean;
  /** Whether the capture field is blank, the only time an example is offered. */
  captureBlank: boolean;
  onExample: (text: string) => void;
  onDone: () => void;
}

// The AI sidebar's first-use card: what a capture turns into, an example to try, and a
// dismiss button.
export function AiIntroCard({ reviewFirst, captureBlank, onExample, onDone }: AiIntroCardProps) {
  const { t } = useTranslator();
  const headingId = useId();
  return (
    <section className="ai-intro-card" aria-labelledby={headingId}>
      <h3 id={headingId}>{t("aiIntro.title")}</h3>
      <ol>
        <li>{t("aiIntro.stepPaste")}</li>
        <li>{t("aiIntro.stepSort")}</li>
        <li>{t(reviewFirst ? "aiIntro.stepReview" : "aiIntro.stepNoReview")}</li>
      </ol>
      <div className="ai-intro-actions">
        {captureBlank ? (
          <button type="button" className="btn" onClick={() => onExample(t("aiIntro.example"))}>
            {t("aiIntro.tryExample")}
          </button>
        ) : null}
        <button type="button" className="btn" onClick={onDone}>
          {t("aiIntro.gotIt")}
        </button>
      </div>
    </section>
  );
}
