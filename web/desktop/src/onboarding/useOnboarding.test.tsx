// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { describe, expect, it } from "vitest";
import type { AppController } from "../controller/app-controller";
import { useControllerHarness } from "../controller/test-harness";
import { isOnboardingDone } from "../settings";
import { task } from "../ui/testing/tasks";
import { finishOnboarding, useFirstRunWelcome } from "./useOnboarding";

const harness = useControllerHarness();

function watch(controller: AppController) {
  return renderHook(() => {
    const state = useSyncExternalStore(controller.subscribe, controller.getState);
    useFirstRunWelcome(controller, state);
  });
}

describe("first run", () => {
  it("opens the tour on an empty start, and Skip ends onboarding for good", async () => {
    const controller = await harness.started({ shell: false });
    watch(controller);
    await act(async () => {});
    expect(controller.getState().modal).toEqual({ type: "welcome", source: "firstRun" });
    act(() => finishOnboarding(controller, "skip"));
    expect(controller.getState().modal).toBeNull();
    expect(isOnboardingDone(controller.getState().appSettings)).toBe(true);
    await act(async () => {});
    expect(controller.getState().modal).toBeNull();
  });

  it("stays away when the vault already holds tasks", async () => {
    const controller = await harness.started({ shell: false });
    controller.applyLocalMutation(() => [task("a")]);
    watch(controller);
    await act(async () => {});
    expect(controller.getState().modal).toBeNull();
  });

  it("opens the AI settings or the account after the last step", async () => {
    const controller = await harness.started({ shell: false });
    finishOnboarding(controller, "settings");
    expect(controller.getState().modal).toEqual({ type: "settings", tab: "ai" });
    finishOnboarding(controller, "pro");
    expect(controller.getState().modal).toEqual({ type: "pro" });
  });
});
