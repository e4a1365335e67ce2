// Re-reads the vault when its files change outside the app. The shell reports every
// change (the app's own writes too); the page waits for a quiet period and keeps clear
// of its own writes, so one burst of outside edits gives one re-read.

import { useEffect, useRef } from "react";
import { isShellPresent, subscribe } from "../bridge/bridge";
import { translate } from "../i18n/translate";

export const VAULT_CHANGED = "vault-changed";
export const WATCH_DEBOUNCE_MS = 700;

export interface VaultWatcherOptions {
  onExternalChange: () => void;
  /** The window gained focus: watch the vault again (the shell replaces its watcher). */
  onRewatch: () => void;
  /** True while the app's own last write is less than 1.5 s old. */
  recentlyMutated: () => boolean;
  debounceMs?: number;
}

export class VaultWatcher {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopSubscription: (() => void) | null = null;
  private stopped = false;

  constructor(private readonly options: VaultWatcherOptions) {}

  start(): void {
    this.stopSubscription = subscribe(VAULT_CHANGED, () => this.changed(), (failure) => {
      console.warn(translate("vault.watchUnavailable"), failure);
    });
    if (typeof window !== "undefined") window.addEventListener("focus", this.onFocus);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (typeof window !== "undefined") window.removeEventListener("focus", this.onFocus);
    this.stopSubscription?.();
    this.stopSubscription = null;
  }

  private readonly onFocus = () => {
    if (!this.stopped) this.options.onRewatch();
  };

  private changed(): void {
    if (this.stopped) return;
    this.arm();
  }

  private arm(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fire(), this.options.debounceMs ?? WATCH_DEBOUNCE_MS);
  }

  private fire(): void {
    this.timer = null;
    if (this.stopped) return;
    if (this.options.recentlyMutated()) {
      this.arm();
      return;
    }
    this.options.onExternalChange();
  }
}

/** The watcher for the life of a component, in the desktop shell only. */
export function useVaultWatcher(options: VaultWatcherOptions): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    if (!isShellPresent()) return undefined;
    const watcher = new VaultWatcher({
      onExternalChange: () => latest.current.onExternalChange(),
      onRewatch: () => latest.current.onRewatch(),
      recentlyMutated: () => latest.current.recentlyMutated(),
      debounceMs: latest.current.debounceMs,
    });
    watcher.start();
    return () => watcher.stop();
  }, []);
}
