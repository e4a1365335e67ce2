// @vitest-environment jsdom
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import { normalizeSettings } from "../settings/settings";
import { LOCAL_IDLE_STOP_MS, useAiCapture, useLocalRuntimeIdleStop, type AiCaptureInputs } from "./useAiCapture";
import { useProviderKeys } from "./useProviderKeys";
import { unsupportedKeyState } from "./providers";

let fake: FakeBridge;
beforeEach(() => {
  fake = new FakeBridge();
  installBridge(fake);
});
afterEach(() => {
  installBridge(undefined);
  vi.useRealTimers();
});

const keyState = { ...unsupportedKeyState(), supported: true, providers: unsupportedKeyState().providers.map((p) => ({ ...p, hasKey: p.id === "gemini" })) };

function setup(over: Partial<AiCaptureInputs> = {}, settings: Record<string, unknown> = {}) {
  const inputs: AiCaptureInputs = {
    settings: normalizeSettings({ aiProvider: "gemini", ...settings }),
    keyState,
    signedIn: false,
    onAddClassifications: vi.fn(async () => {}),
    onOpenReview: vi.fn(),
    beginLocalRuntimeRequest: vi.fn(),
    finishLocalRuntimeRequest: vi.fn(),
    ...over,
  };
  return { inputs, hook: renderHook(() => useAiCapture(inputs)) };
}

const answer = { provider: "gemini", label: "Gemini", model: "g", items: [{ title: "Call mom", quadrant: 2, sourceId: 1, sourceText: "call mom" }] };

describe("useAiCapture", () => {
  it("asks for tasks when the capture holds none, without calling anything", async () => {
    const { hook } = setup();
    act(() => hook.result.current.updateAiText("Task | Quadrant"));
    await act(() => hook.result.current.classifyAiCapture());
    expect(hook.result.current.aiStatus).toBe("Please enter some tasks first.");
    expect(fake.callsOf("ai_classify_tasks")).toEqual([]);
  });

  it("empties the status line when another provider is chosen", async () => {
    fake.failNext("ai_local_stage", "Cannot reach Local AI");
    const { hook, inputs } = setup({}, { aiProvider: "local" });
    act(() => hook.result.current.updateAiText("call mom\nbook the dentist"));
    await act(() => hook.result.current.classifyAiCapture());
    expect(hook.result.current.aiStatus).toBe("Local AI failed: Cannot reach Local AI");
    inputs.settings = normalizeSettings({ aiProvider: "local", showAiFeedback: false });
    hook.rerender();
    expect(hook.result.current.aiStatus).toBe("Local AI failed: Cannot reach Local AI");
    inputs.settings = normalizeSettings({ aiProvider: "none" });
    hook.rerender();
    expect(hook.result.current.aiStatus).toBe("");
    expect(hook.result.current.aiText).toBe("call mom\nbook the dentist");
  });

  it("opens the review with the drafts when review comes first", async () => {
    fake.handle("ai_classify_tasks", () => answer);
    const { hook, inputs } = setup();
    act(() => hook.result.current.updateAiText("call mom"));
    await act(() => hook.result.current.classifyAiCapture());
    expect(fake.callsOf("ai_classify_tasks")[0]).toMatchObject({ provider: "gemini", text: "call mom", segmentation: "atomize", locale: "", localModel: "" });
    expect(inputs.onOpenReview).toHaveBeenCalledWith(expect.objectContaining({ items: [expect.objectContaining({ title: "Call mom", quadrant: 2 })] }));
    expect(hook.result.current.aiStatus).toBe("Review 1 AI draft task before adding.");
    await act(() => hook.result.current.confirmAiReview([]));
    expect(hook.result.current.aiText).toBe("");
    expect(hook.result.current.aiStatus).toBe("Added 0 reviewed AI tasks.");
  });

  it("adds at once without review and clears the capture", async () => {
    fake.handle("ai_classify_tasks", () => answer);
    const { hook, inputs } = setup({}, { reviewAiBeforeAdd: false });
    act(() => hook.result.current.updateAiText("call mom"));
    await act(() => hook.result.current.classifyAiCapture());
    expect(inputs.onAddClassifications).toHaveBeenCalledTimes(1);
    expect(hook.result.current.aiText).toBe("");
    expect(hook.result.current.aiStatus).toMatch(/^AI coaching: added 1 task with Gemini\./);
  });

  it("drops the answer after a cancel", async () => {
    const release = fake.hold("ai_classify_tasks");
    fake.handle("ai_classify_tasks", () => answer);
    const { hook, inputs } = setup();
    act(() => hook.result.current.updateAiText("call mom"));
    let run: Promise<boolean> = Promise.resolve(false);
    act(() => {
      run = hook.result.current.classifyAiCapture();
    });
    await waitFor(() => expect(hook.result.current.aiBusy).toBe(true));
    act(() => hook.result.current.cancelAiCapture());
    expect(hook.result.current.aiStatus).toBe("Classification cancelled.");
    release();
    await act(async () => {
      expect(await run).toBe(false);
    });
    expect(inputs.onOpenReview).not.toHaveBeenCalled();
    expect(hook.result.current.aiStatus).toBe("Classification cancelled.");
  });
});

describe("useLocalRuntimeIdleStop", () => {
  it("stops the runtime only after a full idle period, and never after unmount", () => {
    vi.useFakeTimers();
    const stop = vi.fn(async () => true);
    const hook = renderHook(() => useLocalRuntimeIdleStop(stop));
    act(() => hook.result.current.finishLocalRuntimeRequest());
    vi.advanceTimersByTime(LOCAL_IDLE_STOP_MS - 1);
    act(() => hook.result.current.finishLocalRuntimeRequest());
    vi.advanceTimersByTime(LOCAL_IDLE_STOP_MS - 1);
    expect(stop).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(stop).toHaveBeenCalledTimes(1);
    act(() => hook.result.current.finishLocalRuntimeRequest());
    act(() => hook.result.current.beginLocalRuntimeRequest());
    vi.advanceTimersByTime(LOCAL_IDLE_STOP_MS);
    act(() => hook.result.current.finishLocalRuntimeRequest());
    hook.unmount();
    vi.advanceTimersByTime(LOCAL_IDLE_STOP_MS);
    expect(stop).toHaveBeenCalledTimes(1);
  });
});

describe("useProviderKeys", () => {
  const state = (has: string[]) => ({
    supported: true,
    message: "Provider keys are stored in the operating system credential store.",
    providers: ["gemini", "openai", "anthropic", "groq"].map((id) => ({ id, label: id, hasKey: has.includes(id), masked: has.includes(id) ? "AIza...abcd" : "" })),
  });

  it("refuses a malformed key without sending it", async () => {
    fake.handle("ai_provider_key_state", () => state([]));
    const hook = renderHook(() => useProviderKeys());
    await waitFor(() => expect(hook.result.current.aiKeyState.supported).toBe(true));
    let saved = true;
    await act(async () => {
      saved = await hook.result.current.saveProviderKey("gemini", "AIza0123456789012345");
    });
    expect(saved).toBe(false);
    expect(hook.result.current.aiKeyStatus).toBe("Gemini keys should be at least 30 characters.");
    expect(fake.callsOf("ai_save_provider_key")).toEqual([]);
  });

  it("stops removing keys at the first failure and re-reads the state", async () => {
    let current = state(["gemini", "openai"]);
    fake.handle("ai_provider_key_state", () => current);
    fake.handle("ai_delete_provider_key", (args) => {
      if (args.provider === "openai") throw "delete OpenAI provider key: locked";
      current = state(["openai"]);
      return current;
    });
    const hook = renderHook(() => useProviderKeys());
    await waitFor(() => expect(hook.result.current.aiKeyState.providers[0].hasKey).toBe(true));
    let removed = true;
    await act(async () => {
      removed = await hook.result.current.deleteAllProviderKeys();
    });
    expect(removed).toBe(false);
    expect(hook.result.current.aiKeyStatus).toBe("delete OpenAI provider key: locked");
    expect(hook.result.current.aiKeyState.providers.map((p) => p.hasKey)).toEqual([false, true, false, false]);
  });
});
