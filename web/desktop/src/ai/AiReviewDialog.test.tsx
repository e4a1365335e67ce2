// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup } from "@testing-library/react";
import type { ClassifiedItem } from "../../../core/classify";
import { AiReviewDialog } from "./AiReviewDialog";

afterEach(cleanup);

const draft = (n: number, title: string, quadrant: 1 | 2 | 3 | 4 | null, extra: Partial<ClassifiedItem> = {}): ClassifiedItem => ({
  title,
  quadrant,
  confidence: 0.8,
  reason: "Model.",
  provider: "gemini",
  model: "g",
  sourceId: n,
  originalText: title.toLowerCase(),
  ...extra,
});

describe("AiReviewDialog", () => {
  it("asks for a quadrant for an unsorted draft before adding everything", async () => {
    const onConfirm = vi.fn(async (_items: ClassifiedItem[]) => {});
    render(
      <AiReviewDialog
        items={[draft(1, "Call mom", 1), draft(2, "Pay rent", 2), draft(3, "Walk", null, { unsorted: true })]}
        status="AI coaching: drafted 3 tasks with Gemini. 1 task not sorted by the AI."
        onClose={vi.fn()}
        onConfirm={onConfirm}
      />,
    );
    expect(screen.getByRole("alert").textContent).toContain("not sorted");
    expect(document.querySelector(".ai-review-unsorted-hint")?.textContent).toBe("Choose a quadrant for the task the AI did not sort.");
    const add = screen.getByRole("button", { name: "Add 3 tasks" }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    const group = screen.getByRole("group", { name: "AI task 3 quadrant" });
    fireEvent.click(group.querySelectorAll("button")[3]);
    expect(add.disabled).toBe(false);
    fireEvent.change(screen.getByLabelText("AI task 2 title"), { target: { value: "  " } });
    expect(add.textContent).toBe("Add 2 tasks");
    fireEvent.click(screen.getByRole("button", { name: "Add 2 tasks" }));
    await vi.waitFor(() => expect(onConfirm).toHaveBeenCalled());
    const sent = onConfirm.mock.calls[0][0] as ClassifiedItem[];
    expect(sent.map((i) => [i.title, i.quadrant])).toEqual([
      ["Call mom", 1],
      ["Walk", 4],
    ]);
    expect(sent[0]).not.toHaveProperty("reviewId");
    expect(sent[0]).toMatchObject({ due: "", reminderAt: "", confidence: 0.8, reason: "Model.", originalText: "call mom" });
  });

  it("keeps the reminder at the row's own date and time", async () => {
    const onConfirm = vi.fn(async (_items: ClassifiedItem[]) => {});
    render(<AiReviewDialog items={[draft(1, "Dentist", 2, { due: "2025-06-05" })]} status="Fine." onClose={vi.fn()} onConfirm={onConfirm} />);
    expect([document.querySelector("details.ai-review-status > summary")?.textContent, document.querySelector<HTMLDetailsElement>("details.ai-review-status")?.open]).toEqual(["Classification notes", false]);
    const remind = screen.getByLabelText("Remind me about AI task 1 at its date and time") as HTMLInputElement;
    expect(remind.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("AI task 1 time"), { target: { value: "09:30" } });
    fireEvent.click(remind);
    fireEvent.click(screen.getByRole("button", { name: "Add 1 task" }));
    await vi.waitFor(() => expect(onConfirm).toHaveBeenCalled());
    expect((onConfirm.mock.calls[0] as unknown[])[0]).toEqual([
      expect.objectContaining({ due: "2025-06-05", dueTime: "09:30", reminderEnabled: true, reminderAt: new Date(2025, 5, 5, 9, 30).toISOString() }),
    ]);
  });

  it("turns the reminder off when its time is cleared, and adds nothing once every row is removed", () => {
    const at = new Date(2025, 5, 5, 9, 0).toISOString();
    render(
      <AiReviewDialog
        items={[draft(1, "Dentist", 2, { due: "2025-06-05", dueTime: "09:00", reminderEnabled: true, reminderAt: at })]}
        status=""
        onClose={vi.fn()}
        onConfirm={vi.fn()}
      />,
    );
    const remind = screen.getByLabelText("Remind me about AI task 1 at its date and time") as HTMLInputElement;
    expect(remind.checked).toBe(true);
    fireEvent.change(screen.getByLabelText("AI task 1 time"), { target: { value: "" } });
    expect(remind.checked).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Remove AI task 1" }));
    expect((screen.getByRole("button", { name: "Add 0 tasks" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("stays open on Escape while adding", async () => {
    let release = () => {};
    const onClose = vi.fn();
    render(
      <AiReviewDialog
        items={[draft(1, "Call mom", 1)]}
        status=""
        onClose={onClose}
        onConfirm={() => new Promise<void>((resolve) => (release = resolve))}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Add 1 task" }));
    await screen.findByRole("button", { name: "Adding..." });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    release();
  });
});
