// @vitest-environment jsdom
// A capture typed into the AI sidebar, through the review dialog, to the task files the
// fake shell holds: every part of the capture ends up as a task file, the parts the model
// answered with an item the app cannot use included, and the capture is cleared only once
// all of them were written.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { parseTaskFile } from "../../../markdown-store";
import { App } from "../App";
import type { AppController } from "../controller/app-controller";
import { DEFAULT_ROOT, useControllerHarness } from "../controller/test-harness";

const h = useControllerHarness();

const CAPTURE = "call mom\npay rent\nbook flights";
const callMom = { title: "Call mom", quadrant: 1, sourceId: 1, sourceText: "call mom", reason: "Family." };
const payRent = { title: "Pay rent", quadrant: 2, sourceId: 2, sourceText: "pay rent", reason: "Money." };
const flights = { title: "Book flights", quadrant: 2, sourceId: 3, sourceText: "book flights", reason: "Travel." };

async function openApp(items: unknown[], reviewAiBeforeAdd: boolean): Promise<AppController> {
  h.fake.handle("ai_provider_key_state", () => ({
    supported: true,
    message: "",
    providers: [{ id: "gemini", hasKey: true, masked: "AIza...abcd" }],
  }));
  h.fake.handle("ai_classify_tasks", () => ({ provider: "gemini", label: "Gemini", model: "g-1", items }));
  const controller = await h.started();
  controller.settings.updateAppSettings({ aiProvider: "gemini", reviewAiBeforeAdd, onboardingCompleted: true, onboardingVersion: 1 });
  render(<App controller={controller} />);
  await act(async () => {});
  fireEvent.click(screen.getByRole("button", { name: "Toggle AI Classifier sidebar" }));
  fireEvent.change(screen.getByPlaceholderText(/Paste a list, notes or an email/), { target: { value: CAPTURE } });
  fireEvent.click(screen.getByRole("button", { name: "Classify tasks" }));
  return controller;
}

const captureText = () => (screen.getByPlaceholderText(/Paste a list, notes or an email/) as HTMLTextAreaElement).value;

/** Lets the app's work run (fake timers) until the check passes; its last failure otherwise. */
async function until<T>(check: () => T): Promise<T> {
  for (let round = 0; ; round++) {
    try {
      return check();
    } catch (failure) {
      if (round >= 20) throw failure;
    }
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
  }
}

const reviewDialog = () => until(() => screen.getByRole("dialog", { name: "Review AI Tasks" }));

/** The task files of the vault as [title, quadrant, source text], in title order. */
function taskFiles(): [string, number, string][] {
  return h.fake
    .listFiles(DEFAULT_ROOT)
    .filter((path) => path.startsWith("Tasks/") && path.endsWith(".md"))
    .map((path) => parseTaskFile(h.fake.readFile(`${DEFAULT_ROOT}/${path}`) ?? "", path))
    .map((task): [string, number, string] => [task.title, task.quadrant, task.ai.originalText])
    .sort((a, b) => a[0].localeCompare(b[0]));
}

// The review's row for each unsorted part gets quadrant 4 from the user.
describe("every part of an AI capture reaches the task folder", { timeout: 20_000 }, () => {
  it.each([
    ["an unknown quadrant", [callMom, payRent, { ...flights, quadrant: 7 }], [["Book flights", 4], ["Call mom", 1], ["Pay rent", 2]]],
    ["a missing title", [callMom, { ...payRent, title: "" }, flights], [["Book flights", 2], ["Call mom", 1], ["Pay rent", 4]]],
    ["a repeated source number", [callMom, { ...payRent, sourceId: 1 }, flights], [["Book flights", 2], ["Call mom", 1], ["Pay rent", 4]]],
    ["an item that is not a record", [callMom, 42, flights], [["Book flights", 2], ["Call mom", 1], ["Pay rent", 4]]],
  ])("with %s", async (_name, items, expected) => {
    await openApp(items, false);
    const dialog = await reviewDialog();
    expect(within(dialog).getByRole("alert").textContent).toContain("1 task not sorted by the AI");
    expect(captureText()).toBe(CAPTURE);
    const unsorted = dialog.querySelectorAll<HTMLElement>(".ai-review-row.is-unsorted");
    expect(unsorted).toHaveLength(1);
    fireEvent.click(within(unsorted[0]).getByRole("button", { name: "Q4" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Add 3 tasks" }));
    await until(() => expect(screen.queryByRole("dialog", { name: "Review AI Tasks" })).toBeNull());
    expect(taskFiles()).toEqual(
      (expected as [string, number][]).map(([title, quadrant]) => [title, quadrant, title.toLowerCase()]),
    );
    expect(captureText()).toBe("");
  });

  it("keeps the capture when the review is closed without adding", async () => {
    await openApp([callMom, payRent, { ...flights, quadrant: 7 }], false);
    const dialog = await reviewDialog();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog", { name: "Review AI Tasks" })).toBeNull();
    expect(taskFiles()).toEqual([]);
    expect(captureText()).toBe(CAPTURE);
  });

  it("adds a fully usable answer at once and then clears the capture", async () => {
    await openApp([callMom, payRent, flights], false);
    await until(() => expect(captureText()).toBe(""));
    expect(taskFiles()).toEqual([
      ["Book flights", 2, "book flights"],
      ["Call mom", 1, "call mom"],
      ["Pay rent", 2, "pay rent"],
    ]);
    expect(screen.queryByRole("dialog", { name: "Review AI Tasks" })).toBeNull();
  });
});
