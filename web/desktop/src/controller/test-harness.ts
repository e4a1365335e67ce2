// Shared set-up of the controller tests: fake timers and clock, the fake shell, an
// in-memory storage, and controllers that are disposed after each test.

import { afterEach, beforeEach, vi } from "vitest";
import type { Task } from "../../../core";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import { memoryStorage, setWebStorage } from "../settings";
import { createVaultFacade } from "../vault/desktop-adapter";
import { AppController, type ControllerDeps } from "./app-controller";

export const HOME = "/home/user";
export const DEFAULT_ROOT = `${HOME}/Documents/Priomark AI`;

export interface Harness {
  clock: number;
  fake: FakeBridge;
  storage: ReturnType<typeof memoryStorage>;
  make(extra?: Partial<ControllerDeps>): AppController;
  started(options?: { shell?: boolean }): Promise<AppController>;
}

/** Installs the per-test set-up; the returned object's fields are fresh in every test. */
export function useControllerHarness(): Harness {
  let controllers: AppController[] = [];
  const harness: Harness = {
    clock: 0,
    fake: new FakeBridge(),
    storage: memoryStorage(),
    make(extra = {}) {
      const controller = new AppController({ vault: createVaultFacade(), now: () => harness.clock, isMac: false, ...extra });
      controllers.push(controller);
      return controller;
    },
    async started(options = {}) {
      if (options.shell === false) installBridge(null);
      const controller = harness.make();
      controller.attach();
      await controller.whenStarted();
      await controller.settled();
      return controller;
    },
  };
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    harness.clock = Date.parse("2024-05-10T12:00:00.000Z");
    vi.setSystemTime(harness.clock);
    harness.fake = new FakeBridge({ home: HOME, now: () => harness.clock });
    installBridge(harness.fake);
    harness.storage = memoryStorage();
    setWebStorage(harness.storage);
  });
  afterEach(() => {
    for (const c of controllers) c.dispose();
    controllers = [];
    installBridge(undefined);
    setWebStorage(undefined);
    vi.useRealTimers();
  });
  return harness;
}

export const findTask = (c: AppController, title: string): Task => c.getState().tasks.find((t) => t.title === title) as Task;
export const titlesOf = (c: AppController): string[] => c.getState().tasks.map((t) => t.title);
