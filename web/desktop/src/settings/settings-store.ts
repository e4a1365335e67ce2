// The settings holder of the app root: one record in memory, normalised, stored and
// published at once on every change, so storage always holds the latest record and
// every screen sees it in the same turn.

import { useEffect, useState, useSyncExternalStore } from "react";
import { isKeyMap } from "../../../core";
import { loadSettings, normalizeSettings, readShowEmptyGuide, saveSettings, writeShowEmptyGuide, type AppSettings } from "./settings";

export type SettingsUpdate = ((current: AppSettings) => AppSettings) | Partial<AppSettings>;

export interface SettingsSnapshot {
  appSettings: AppSettings;
  showEmptyGuide: boolean;
}

export class SettingsStore {
  private snapshot: SettingsSnapshot;
  private readonly listeners = new Set<() => void>();
  private disposed = false;

  constructor() {
    this.snapshot = { appSettings: loadSettings(), showEmptyGuide: readShowEmptyGuide() };
  }

  get appSettings(): AppSettings {
    return this.snapshot.appSettings;
  }

  get showEmptyGuide(): boolean {
    return this.snapshot.showEmptyGuide;
  }

  getSnapshot = (): SettingsSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /**
   * A function of the current record, or fields laid over it. An update that leaves the
   * record as it was is neither stored nor published: each opening of a folder hands over
   * the folder's matrix list, mostly the one already held, and every screen would be drawn
   * again for it.
   */
  updateAppSettings = (update: SettingsUpdate): void => {
    if (this.disposed) return;
    const current = this.snapshot.appSettings;
    let next: unknown;
    if (typeof update === "function") {
      next = update(current);
      if (next === current) return;
    } else {
      next = isKeyMap(update) ? { ...current, ...update } : current;
    }
    const record = normalizeSettings(next);
    // Both are normal records, built field by field in one order.
    if (JSON.stringify(record) === JSON.stringify(current)) return;
    this.snapshot = { ...this.snapshot, appSettings: record };
    saveSettings(record);
    this.publish();
  };

  updateShowEmptyGuide = (value: unknown): void => {
    if (this.disposed) return;
    const show = Boolean(value);
    writeShowEmptyGuide(show);
    this.snapshot = { ...this.snapshot, showEmptyGuide: show };
    this.publish();
  };

  /** Later updates are dropped, so a closing screen never writes. */
  dispose(): void {
    this.disposed = true;
  }

  /** Live while attached; a detach (the holder's unmount) ends updates until re-attached. */
  attach(): () => void {
    this.disposed = false;
    return () => this.dispose();
  }

  private publish(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

/** The store's current record and flags, re-rendering on every change. */
export function useSettingsSnapshot(store: SettingsStore): SettingsSnapshot {
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
}

export interface AppSettingsHolder extends SettingsSnapshot {
  updateAppSettings: (update: SettingsUpdate) => void;
  updateShowEmptyGuide: (value: unknown) => void;
}

/** The settings holder: created once per mount, given a store or making its own. */
export function useAppSettings(store?: SettingsStore): AppSettingsHolder {
  const [own] = useState(() => store ?? new SettingsStore());
  useEffect(() => own.attach(), [own]);
  const snapshot = useSettingsSnapshot(own);
  return { ...snapshot, updateAppSettings: own.updateAppSettings, updateShowEmptyGuide: own.updateShowEmptyGuide };
}
