// The first-run rule and the end of the welcome tour, for the app root.
import { useEffect } from "react";
import type { AppController } from "../controller/app-controller";
import type { AppState } from "../controller/types";
import { isOnboardingDone } from "../settings";

export type OnboardingChoice = "skip" | "settings" | "pro";

/** Opens the tour by itself on a first start with an empty task list and no dialog open. */
export function useFirstRunWelcome(controller: AppController, state: AppState): void {
  const done = isOnboardingDone(state.appSettings);
  const empty = state.tasks.length === 0;
  const idle = state.modal === null;
  useEffect(() => {
    if (state.startFinished && !done && empty && idle) controller.openModal({ type: "welcome", source: "firstRun" });
  }, [controller, state.startFinished, done, empty, idle]);
}

export function finishOnboarding(controller: AppController, choice: OnboardingChoice = "skip"): void {
  controller.settings.updateAppSettings({ onboardingCompleted: true, onboardingVersion: 1 });
  if (choice === "pro") controller.openModal({ type: "pro" });
  else if (choice === "settings") controller.openModal({ type: "settings", tab: "ai" });
  else controller.closeModal();
}

export function showWelcomeGuide(controller: AppController): void {
  controller.setView("matrix");
  controller.openModal({ type: "welcome", source: "settings" });
}
