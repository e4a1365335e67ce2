// The global Quick Add chord and the requests it leaves for the page.
import { useEffect, useRef, useState } from "react";
import { invoke, isShellPresent, subscribe } from "../bridge/bridge";
import { isMacDesktop } from "../bridge/platform";
import { translate } from "../i18n/translate";
import { defaultQuickAddChoice, normalizeQuickAddChoice, quickAddChoices } from "../settings/quick-add-choices";

export interface QuickAddShortcutState {
  supported: boolean;
  registered: boolean;
  choice: string;
  accelerator: string;
  message: string;
}

export function unsupportedShortcutState(mac: boolean = isMacDesktop()): QuickAddShortcutState {
  const choice = defaultQuickAddChoice(mac);
  return {
    supported: false,
    registered: false,
    choice,
    accelerator: quickAddChoices(mac).find((c) => c.value === choice)?.label ?? "",
    message: translate("quickAdd.shortcutUnsupported"),
  };
}

export function normalizeShortcutState(answer: unknown, mac: boolean = isMacDesktop()): QuickAddShortcutState {
  const record = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  const message = typeof record.message === "string" ? record.message : "";
  if (message === "") return unsupportedShortcutState(mac);
  return {
    supported: true,
    registered: record.registered === true,
    choice: normalizeQuickAddChoice(record.choice, mac),
    accelerator: typeof record.accelerator === "string" ? record.accelerator : "",
    message,
  };
}

/** Registers the saved chord with the shell at start and on every change of the choice. */
export function useQuickAddShortcut(choice: string): QuickAddShortcutState {
  const [state, setState] = useState<QuickAddShortcutState>(() => unsupportedShortcutState());
  useEffect(() => {
    if (!isShellPresent()) return;
    let live = true;
    invoke("app_set_quick_add_shortcut", { choice: normalizeQuickAddChoice(choice) }).then(
      (answer) => {
        if (live) setState(normalizeShortcutState(answer));
      },
      () => undefined,
    );
    // A desktop that asks the user to confirm the chord answers later, in its own dialog;
    // the window gains focus again when that dialog closes.
    const refresh = () => {
      invoke("app_quick_add_shortcut_state").then(
        (answer) => {
          if (live) setState(normalizeShortcutState(answer));
        },
        () => undefined,
      );
    };
    window.addEventListener("focus", refresh);
    return () => {
      live = false;
      window.removeEventListener("focus", refresh);
    };
  }, [choice]);
  return state;
}

/** Answers whether a Quick Add was pending, and clears it; a failure answers false. */
export async function consumeQuickAddRequest(): Promise<boolean> {
  if (!isShellPresent()) return false;
  try {
    return (await invoke("app_consume_quick_add_request")) === true;
  } catch {
    return false;
  }
}

/**
 * Opens the quick capture for every Quick Add: on the event, and for a request left while
 * the page was not listening or the window was hidden, at start and on each focus.
 */
export function useQuickAddRequests({ onRequest }: { onRequest: () => void }): void {
  const latest = useRef(onRequest);
  latest.current = onRequest;
  useEffect(() => {
    if (!isShellPresent()) return;
    let live = true;
    const pickUp = () => {
      void consumeQuickAddRequest().then((pending) => {
        if (live && pending) latest.current();
      });
    };
    const stop = subscribe("quick-add-requested", () => {
      void consumeQuickAddRequest();
      latest.current();
    });
    pickUp();
    window.addEventListener("focus", pickUp);
    return () => {
      live = false;
      stop();
      window.removeEventListener("focus", pickUp);
    };
  }, []);
}
