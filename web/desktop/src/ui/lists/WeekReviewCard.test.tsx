// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { WeekReviewCard } from "./WeekReviewCard";
import type { WeekReviewStats } from "./weekReview";

const base: WeekReviewStats = {
  weekKey: "2025-W11",
  thisWeekCount: 0,
  priorWeekCount: 4,
  splitWeek: "prior",
  splitCounts: { 1: 3, 2: 1, 3: 0, 4: 0 },
  insight: "weekReview.insightUrgent",
};

describe("WeekReviewCard", () => {
  it("shows both weeks, the split of last week and the advice, and dismisses", () => {
    const onDismiss = vi.fn();
    render(<WeekReviewCard stats={base} onDismiss={onDismiss} />);
    const card = screen.getByRole("region", { name: "Week in review" });
    expect(card.textContent).toContain("This week: 0 done · Last week: 4 done");
    expect(card.textContent).toContain("Last week by quadrant");
    expect(card.textContent).toContain("Q1 Do First: 3");
    expect(card.textContent).toContain("Q4 Eliminate: 0");
    expect(card.textContent).toContain("Most of what you finished was urgent (Q1).");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss week in review" }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it("says so when nothing was completed", () => {
    render(
      <WeekReviewCard
        stats={{ ...base, priorWeekCount: 0, splitWeek: "this", splitCounts: { 1: 0, 2: 0, 3: 0, 4: 0 }, insight: "" }}
        onDismiss={vi.fn()}
      />,
    );
    expect(document.querySelector(".week-review-split")?.textContent).toBe("Nothing completed this week or last week yet.");
    expect(screen.queryByText(/by quadrant/)).toBeNull();
  });
});
