// The React side of the controller: one instance for the life of the root view.

import { useEffect, useState, useSyncExternalStore } from "react";
import { AppController, type ControllerDeps } from "./app-controller";
import type { AppState } from "./types";
import { setPrivateTextSource, taskTexts, type PrivateTexts } from "../crash/report";
import { exampleTaskInputs } from "../onboarding/examples";
import { createBrowserVault } from "../vault/browser-adapter";
import { createVaultFacade } from "../vault/desktop-adapter";

/** What an error report must leave out of the controller's state: task texts and the vault folder. */
function privateTextsOf(state: AppState): PrivateTexts {
  return { taskTexts: taskTexts(state.tasks), paths: state.vault?.kind === "desktop" ? [state.vault.path] : [] };
}

export interface AppControllerHandle {
  controller: AppController;
  state: AppState;
}

/** A controller over the desktop shell's vault, or the browser's where there is no shell. */
export function createAppController(deps?: Partial<ControllerDeps>): AppController {
  return new AppController({ vault: deps?.vault ?? createVaultFacade({ browser: createBrowserVault() }), exampleTaskInputs, ...deps });
}

/**
 * Creates the controller once (or takes one already started) and keeps the component in step with its state. The
 * start sequence runs once, also under React's strict mode, and a real unmount ends
 * every timer and subscription.
 */
export function useAppController(deps?: Partial<ControllerDeps>, started?: AppController): AppControllerHandle {
  const [controller] = useState(() => started ?? createAppController(deps));
  useEffect(() => controller.attach(), [controller]);
  useEffect(() => setPrivateTextSource(() => privateTextsOf(controller.getState())), [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  return { controller, state };
}
