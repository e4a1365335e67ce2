import { X } from "lucide-react";
import { useTranslator } from "../../i18n/useTranslator";
import { displayOf, QUADRANTS, QuadrantGlyph } from "../board/quadrants";
import type { WeekReviewStats } from "./weekReview";

interface WeekReviewCardProps {
  stats: WeekReviewStats;
  onDismiss: () => void;
}

export function WeekReviewCard({ stats, onDismiss }: WeekReviewCardProps) {
  const { t } = useTranslator();
  const anySplit = QUADRANTS.some((quadrant) => stats.splitCounts[quadrant] > 0);
  return (
    <section className="week-review-card" role="region" aria-label={t("weekReview.label")}>
      <div className="week-review-header">
        <strong>{t("weekReview.title")}</strong>
        <span className="week-review-summary">
          {t("weekReview.summary", { thisWeek: stats.thisWeekCount, lastWeek: stats.priorWeekCount })}
        </span>
        <button
          type="button"
          className="icon-btn hit-target"
          title={t("weekReview.dismissTitle")}
          aria-label={t("weekReview.dismissLabel")}
          onClick={onDismiss}
        >
          <X size={13} aria-hidden="true" />
        </button>
      </div>
      {anySplit ? (
        <div className="week-review-split">
          <span>{t(stats.splitWeek === "this" ? "weekReview.thisWeekSplit" : "weekReview.lastWeekSplit")}</span>
          {QUADRANTS.map((quadrant) => (
            <span key={quadrant} className="week-review-split-item">
              <QuadrantGlyph quadrant={quadrant} />
              {t("weekReview.split", {
                quadrant,
                action: t(displayOf(quadrant).actionKey),
                count: stats.splitCounts[quadrant],
              })}
            </span>
          ))}
        </div>
      ) : (
        <div className="week-review-split">{t("weekReview.empty")}</div>
      )}
      {stats.insight ? <p className="week-review-insight">{t(stats.insight)}</p> : null}
    </section>
  );
}
