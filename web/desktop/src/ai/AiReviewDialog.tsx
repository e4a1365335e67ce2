import { useState, type FormEvent } from "react";
import { X } from "lucide-react";
import type { QuadrantId } from "../../../core";
import { isWarningStatus, localMomentIso, type ClassifiedItem } from "../../../core/classify";
import { useTranslator } from "../i18n/useTranslator";
import { DateTimeField } from "../ui/controls/DateTimeField";
import { Modal } from "../ui/controls/Modal";
import { QUADRANTS, QuadrantGlyph, quadrantStyle } from "../ui/board/quadrants";

export interface ReviewRow extends ClassifiedItem {
  reviewId: string;
  due: string;
  dueTime: string;
  reminderEnabled: boolean;
  reminderAt: string;
}

/** A reminder always sits at the row's own date and time, or is off. */
export function withDueReminder(row: ReviewRow): ReviewRow {
  const at = row.reminderEnabled && row.due && row.dueTime ? localMomentIso(row.due, row.dueTime) : "";
  return { ...row, reminderEnabled: at !== "", reminderAt: at };
}

export function reviewDrafts(items: readonly ClassifiedItem[]): ReviewRow[] {
  return items
    .map((item, index) =>
      withDueReminder({
        ...item,
        reviewId: `${item.sourceId ?? index + 1}-${index}`,
        title: String(item.title ?? "").trim(),
        quadrant: item.quadrant ?? null,
        due: item.due ?? "",
        dueTime: item.dueTime ?? "",
        reminderEnabled: Boolean(item.reminderEnabled && item.reminderAt),
        reminderAt: item.reminderAt ?? "",
      }),
    )
    .filter((row) => row.title !== "");
}

function confirmedItem(row: ReviewRow): ClassifiedItem {
  const { reviewId: _reviewId, ...rest } = row;
  const item: ClassifiedItem = { ...rest, title: row.title.trim(), quadrant: row.quadrant, due: row.due };
  if (row.due) item.dueTime = row.dueTime;
  else delete item.dueTime;
  if (row.reminderAt) item.reminderEnabled = row.reminderEnabled;
  else delete item.reminderEnabled;
  item.reminderAt = row.reminderEnabled ? row.reminderAt : "";
  return item;
}

export interface AiReviewDialogProps {
  items: readonly ClassifiedItem[];
  status: string;
  onClose: () => void;
  onConfirm: (items: ClassifiedItem[]) => Promise<unknown>;
}

export function AiReviewDialog({ items, status, onClose, onConfirm }: AiReviewDialogProps) {
  const { t } = useTranslator();
  const [rows, setRows] = useState<ReviewRow[]>(() => reviewDrafts(items));
  const [adding, setAdding] = useState(false);
  const counted = rows.filter((row) => row.title.trim() !== "");
  const unsorted = counted.filter((row) => row.quadrant === null).length;

  const edit = (reviewId: string, change: Partial<ReviewRow>) =>
    setRows((list) => list.map((row) => (row.reviewId === reviewId ? withDueReminder({ ...row, ...change }) : row)));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (adding || counted.length === 0 || unsorted > 0) return;
    setAdding(true);
    try {
      await onConfirm(counted.map(confirmedItem));
    } catch {
      // The add operation reports its own problems.
    } finally {
      setAdding(false);
    }
  };

  return (
    <Modal title={t("aiReview.title")} size="wide" onClose={onClose} closeDisabled={adding}>
      <form className="dialog-form ai-review-form" onSubmit={submit}>
        <div className="ai-review-summary">
          <p>
            <strong>{t("aiReview.drafted", { count: counted.length })}</strong> {t("aiReview.intro")}
          </p>
          <div className="ai-review-balance" aria-label={t("aiReview.balanceLabel")}>
            {QUADRANTS.map((q) => (
              <span key={q} style={quadrantStyle(q)}>
                <QuadrantGlyph quadrant={q} />
                {t("aiReview.balance", { quadrant: q, count: counted.filter((row) => row.quadrant === q).length })}
              </span>
            ))}
          </div>
        </div>
        {status && isWarningStatus(status) ? (
          <div className="ai-review-warning" role="alert">
            {status}
          </div>
        ) : status ? (
          <details className="ai-review-status">
            <summary>{t("aiReview.notes")}</summary>
            {status}
          </details>
        ) : null}
        <ol className="ai-review-list">
          {rows.map((row, index) => {
            const number = index + 1;
            return (
              <li key={row.reviewId} className={row.quadrant === null ? "ai-review-row is-unsorted" : "ai-review-row"}>
                <div className="ai-review-row-top">
                  <input
                    type="text"
                    className="ai-review-title-input"
                    aria-label={t("aiReview.taskTitleLabel", { number })}
                    data-autofocus={index === 0 ? "true" : undefined}
                    value={row.title}
                    onChange={(event) => edit(row.reviewId, { title: event.target.value })}
                  />
                  <button
                    type="button"
                    className="icon-btn ai-review-remove"
                    aria-label={t("aiReview.removeTaskLabel", { number })}
                    disabled={adding}
                    onClick={() => setRows((list) => list.filter((r) => r.reviewId !== row.reviewId))}
                  >
                    <X size={13} aria-hidden="true" />
                  </button>
                </div>
                <div className="ai-review-row-controls">
                  <div className="ai-review-quadrants" role="group" aria-label={t("aiReview.taskQuadrantLabel", { number })}>
                    {QUADRANTS.map((q: QuadrantId) => (
                      <button
                        key={q}
                        type="button"
                        className={row.quadrant === q ? "is-active" : undefined}
                        style={quadrantStyle(q)}
                        aria-pressed={row.quadrant === q}
                        title={t(`quadrant.${q}.label`)}
                        onClick={() => edit(row.reviewId, { quadrant: q })}
                      >
                        <QuadrantGlyph quadrant={q} />
                        <span className="sr-only">{t("common.quadrantShort", { quadrant: q })}</span>
                      </button>
                    ))}
                    <span>{row.quadrant === null ? t("aiReview.chooseQuadrant") : t(`quadrant.${row.quadrant}.action`)}</span>
                  </div>
                </div>
                <div className="ai-review-schedule-row">
                  <label>
                    <span>{t("aiReview.date")}</span>
                    <DateTimeField
                      kind="date"
                      aria-label={t("aiReview.taskDateLabel", { number })}
                      value={row.due}
                      onChange={(value) => edit(row.reviewId, { due: value })}
                    />
                  </label>
                  <label>
                    <span>{t("aiReview.time")}</span>
                    <DateTimeField
                      kind="time"
                      aria-label={t("aiReview.taskTimeLabel", { number })}
                      value={row.dueTime}
                      onChange={(value) => edit(row.reviewId, { dueTime: value })}
                    />
                  </label>
                  <label className="ai-review-reminder">
                    <input
                      type="checkbox"
                      aria-label={t("aiReview.taskRemindLabel", { number })}
                      checked={row.reminderEnabled}
                      disabled={!(row.due && row.dueTime)}
                      onChange={(event) => edit(row.reviewId, { reminderEnabled: event.target.checked })}
                    />
                    <span>{t("aiReview.remind")}</span>
                  </label>
                </div>
                <details className="ai-review-source">
                  <summary>
                    {t("aiReview.source")}
                    {row.sourceId ? ` #${row.sourceId}` : ""}
                  </summary>
                  {row.originalText || row.reason || t("aiReview.draftedSource")}
                </details>
              </li>
            );
          })}
        </ol>
        {unsorted > 0 ? <p className="ai-review-unsorted-hint">{t("aiReview.unsortedHint", { count: unsorted })}</p> : null}
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={adding} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn primary" disabled={adding || counted.length === 0 || unsorted > 0}>
            {adding ? t("common.adding") : t("aiReview.addCount", { count: counted.length })}
          </button>
        </div>
      </form>
    </Modal>
  );
}
