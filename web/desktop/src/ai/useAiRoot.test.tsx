// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ClassifiedItem } from "../../../core/classify";
import { normalizeSettings } from "../settings/settings";
import { useControllerHarness } from "../controller/test-harness";
import { unsupportedKeyState } from "./providers";
import { useAiCapture } from "./useAiCapture";
import { addClassifiedDrafts, aiSettingsTarget } from "./useAiRoot";
import type { accountFacts } from "../settings-screens/pro";

const h = useControllerHarness();

const keyState = {
  ...unsupportedKeyState(),
  supported: true,
  providers: unsupportedKeyState().providers.map((p) => ({ ...p, hasKey: p.id === "gemini" })),
};

const CAPTURE = "call mom\npay rent\nbook flights";
const answer = {
  provider: "gemini",
  label: "Gemini",
  model: "g",
  items: [
    { title: "Call mom", quadrant: 1, sourceId: 1, sourceText: "call mom" },
    { title: "Pay rent", quadrant: 1, sourceId: 2, sourceText: "pay rent" },
    { title: "Book flights", quadrant: 2, sourceId: 3, sourceText: "book flights" },
  ],
};

async function captureOver(reviewAiBeforeAdd: boolean) {
  const controller = await h.started();
  expect(controller.getState().vault).not.toBeNull();
  h.fake.handle("ai_classify_tasks", () => answer);
  const hook = renderHook(() =>
    useAiCapture({
      settings: normalizeSettings({ aiProvider: "gemini", reviewAiBeforeAdd }),
      keyState,
      signedIn: false,
      onAddClassifications: addClassifiedDrafts(controller),
      onOpenReview: () => {},
      beginLocalRuntimeRequest: () => {},
      finishLocalRuntimeRequest: () => {},
    }),
  );
  act(() => hook.result.current.updateAiText(CAPTURE));
  return { controller, hook };
}

function failSecondWrite() {
  let writes = 0;
  h.fake.failNext("vault_write_text_file", "write /x.tmp: Input/output error (os error 5)", () => ++writes === 2);
}

describe("adding AI drafts to the task folder", () => {
  it("keeps the capture when the batch write stops part way", async () => {
    const { controller, hook } = await captureOver(false);
    failSecondWrite();
    let added = true;
    await act(async () => {
      added = await hook.result.current.classifyAiCapture();
    });
    expect(controller.getState().errors.at(-1)).toContain("Input/output error");
    expect(added).toBe(false);
    expect(hook.result.current.aiText).toBe(CAPTURE);
    expect(hook.result.current.aiBusy).toBe(false);
  });

  it("keeps the capture and reports no success when reviewed drafts are not written", async () => {
    const { controller, hook } = await captureOver(true);
    await act(async () => {
      await hook.result.current.classifyAiCapture();
    });
    failSecondWrite();
    const drafts = answer.items.map(
      (item): ClassifiedItem => ({ ...item, quadrant: item.quadrant === 1 ? 1 : 2, confidence: 0.8, reason: "r", provider: "gemini", model: "g", originalText: item.sourceText }),
    );
    await act(async () => {
      await expect(hook.result.current.confirmAiReview(drafts)).rejects.toThrow();
    });
    expect(controller.getState().errors.at(-1)).toContain("Input/output error");
    expect(hook.result.current.aiText).toBe(CAPTURE);
    expect(hook.result.current.aiStatus).not.toMatch(/^Added/);
  });

  it("clears the capture once every draft is written", async () => {
    const { controller, hook } = await captureOver(false);
    await act(async () => {
      await hook.result.current.classifyAiCapture();
    });
    expect(controller.getState().tasks.map((t) => t.title).sort()).toEqual(["Book flights", "Call mom", "Pay rent"]);
    expect(hook.result.current.aiText).toBe("");
  });
});

describe("the sidebar's settings button", () => {
  const facts = (over: Partial<ReturnType<typeof accountFacts>>) => ({ signedIn: false, expired: false, configured: true, unknown: false, ...over });
  it.each([
    ["pro, signed out", "pro", facts({}), { type: "pro" }],
    ["pro, expired", "pro", facts({ signedIn: true, expired: true }), { type: "pro" }],
    ["pro, signed in", "pro", facts({ signedIn: true }), { type: "settings", tab: "billing" }],
    ["pro, status unknown after a sign-in", "pro", facts({ signedIn: true, unknown: true }), { type: "settings", tab: "billing" }],
    ["pro, not in this build", "pro", facts({ configured: false }), { type: "settings", tab: "ai" }],
    ["a key provider", "openai", facts({ signedIn: true }), { type: "settings", tab: "ai" }],
    ["local", "local", facts({}), { type: "settings", tab: "ai" }],
    ["none", "none", facts({}), { type: "settings", tab: "ai" }],
  ])("%s", (_, provider, account, target) => {
    expect(aiSettingsTarget(provider, account)).toEqual(target);
  });
});
