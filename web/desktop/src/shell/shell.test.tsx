// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import {
  consumeQuickAddRequest,
  isWindowVisible,
  minimizeWindow,
  normalizeShortcutState,
  quitApp,
  setTrayLabels,
  useAutoBackup,
  useOpenAtLogin,
  useQuickAddRequests,
  useQuickAddShortcut,
  useQuitSequence,
  useUpdatePrompt,
} from ".";

let fake: FakeBridge;
beforeEach(() => {
  fake = new FakeBridge();
  installBridge(fake);
});
afterEach(() => {
  installBridge(undefined);
  vi.useRealTimers();
});

const flush = () => act(async () => {});

describe("window and tray commands", () => {
  it("answer their fixed value outside the shell without calling anything", async () => {
    installBridge(null);
    expect(await minimizeWindow()).toBe(false);
    expect(await setTrayLabels({ quickAdd: "a", showApp: "b", hide: "c", quit: "d" })).toBe(false);
    expect(await isWindowVisible()).toBe(true);
    expect(await consumeQuickAddRequest()).toBe(false);
  });

  it("counts the window as visible unless the shell says false", async () => {
    expect(await isWindowVisible()).toBe(true); // command missing: a failure
    fake.handle("app_window_visible", () => false);
    expect(await isWindowVisible()).toBe(false);
    fake.handle("app_window_visible", () => null);
    expect(await isWindowVisible()).toBe(true);
  });
});

describe("Quick Add", () => {
  it("sends the saved choice normalised for the platform and keeps the old state on failure", async () => {
    fake.handle("app_set_quick_add_shortcut", (args) => ({ supported: true, registered: false, choice: args.choice, accelerator: "Ctrl+Shift+N", message: "Taken by another app." }));
    const { result, rerender } = renderHook(({ choice }) => useQuickAddShortcut(choice), { initialProps: { choice: "ctrl+alt+space" } });
    await flush();
    expect(fake.callsOf("app_set_quick_add_shortcut")).toEqual([{ choice: "ctrl+shift+n" }]);
    expect(result.current).toEqual({ supported: true, registered: false, choice: "ctrl+shift+n", accelerator: "Ctrl+Shift+N", message: "Taken by another app." });
    fake.failNext("app_set_quick_add_shortcut", "Command app_set_quick_add_shortcut not found");
    rerender({ choice: "ctrl+shift+f9" });
    await flush();
    expect(result.current.choice).toBe("ctrl+shift+n");
  });

  it("treats an answer without a message as unsupported", () => {
    expect(normalizeShortcutState({ registered: true, choice: "off" }, false)).toMatchObject({ supported: false, choice: "ctrl+shift+n", accelerator: "Ctrl+Shift+N" });
    expect(normalizeShortcutState({ registered: true, message: "ok" }, true).choice).toBe("ctrl+alt+space");
  });

  it("opens the quick capture once for an event seen while hidden, then a focus", async () => {
    let pending = false;
    fake.handle("app_consume_quick_add_request", () => {
      const was = pending;
      pending = false;
      return was;
    });
    const onRequest = vi.fn();
    renderHook(() => useQuickAddRequests({ onRequest }));
    await flush();
    expect(onRequest).not.toHaveBeenCalled();
    pending = true;
    fake.emit("quick-add-requested");
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(onRequest).toHaveBeenCalledTimes(1);
  });

  it("picks up a request left before the page listened, and stops listening when gone", async () => {
    fake.handle("app_consume_quick_add_request", () => true);
    const onRequest = vi.fn();
    const { unmount } = renderHook(() => useQuickAddRequests({ onRequest }));
    await flush();
    expect(onRequest).toHaveBeenCalledTimes(1);
    unmount();
    await flush();
    expect(fake.listenerCount("quick-add-requested")).toBe(0);
  });

  it("does nothing when the shell has no Quick Add commands", async () => {
    const onRequest = vi.fn();
    renderHook(() => useQuickAddRequests({ onRequest }));
    await flush();
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(onRequest).not.toHaveBeenCalled();
  });
});

describe("quitting", () => {
  it("quits 2.5 seconds after the request while a write hangs", async () => {
    vi.useFakeTimers();
    const done = quitApp(() => new Promise(() => {}));
    await vi.advanceTimersByTimeAsync(2_499);
    expect(fake.callsOf("app_quit")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(fake.callsOf("app_quit")).toHaveLength(1);
  });

  it("blurs the field first so its save is queued before the wait", async () => {
    const input = document.createElement("input");
    document.body.append(input);
    input.focus();
    const order: string[] = [];
    input.addEventListener("blur", () => order.push("blur"));
    fake.handle("app_quit", () => order.push("quit"));
    await quitApp(async () => {
      order.push("settle");
      throw new Error("write failed");
    });
    expect(order).toEqual(["blur", "settle", "quit"]);
    input.remove();
  });

  it("runs on the tray's quit event", async () => {
    const settle = vi.fn(async () => {});
    renderHook(() => useQuitSequence({ settle }));
    await flush();
    fake.emit("app-quit-requested");
    await flush();
    expect(settle).toHaveBeenCalled();
    expect(fake.callsOf("app_quit")).toHaveLength(1);
  });
});

describe("open at login", () => {
  const holder = () => {
    const onStateChange = vi.fn();
    const onError = vi.fn();
    const view = renderHook(() => useOpenAtLogin({ onStateChange, onError }));
    return { ...view, onStateChange, onError };
  };

  it("reports a change the shell did not carry out", async () => {
    fake.handle("app_startup_state", () => ({ supported: true, enabled: false, message: "" }));
    fake.handle("app_set_startup_enabled", () => ({ supported: true, enabled: false, message: "" }));
    const { result, onError, onStateChange } = holder();
    await flush();
    expect(onStateChange).toHaveBeenLastCalledWith({ supported: true, enabled: false, message: "" });
    await act(() => result.current.updateStartupEnabled(true));
    expect(onError).toHaveBeenCalledWith("The app could not update the open-at-login setting.");
    expect(result.current.startupBusy).toBe(false);
  });

  it("reports a failure's text and reads the state again", async () => {
    let reads = 0;
    fake.handle("app_startup_state", () => ({ supported: true, enabled: ++reads > 1, message: "" }));
    fake.failNext("app_set_startup_enabled", "Autostart folder is read-only.");
    const { result, onError } = holder();
    await flush();
    await act(() => result.current.updateStartupEnabled(true));
    expect(onError).toHaveBeenCalledWith("Autostart folder is read-only.");
    expect(result.current.startupState.enabled).toBe(true);
  });

  it("counts a shell without the commands as unsupported", async () => {
    const { result, onError } = holder();
    await flush();
    expect(result.current.startupState.supported).toBe(false);
    await act(() => result.current.updateStartupEnabled(true));
    expect(onError).not.toHaveBeenCalled();
  });

  it("stays unsupported where the shell cannot read it", async () => {
    installBridge(null);
    const { result } = holder();
    await flush();
    expect(result.current.startupState).toEqual({ supported: false, enabled: false, message: "Open at login is available in the desktop app." });
  });
});

describe("automatic backup", () => {
  const queue = <T,>(job: () => Promise<T>) => job();

  it("runs only while on, at once when turned on, then every six hours", async () => {
    vi.useFakeTimers();
    fake.handle("vault_auto_backup", () => ({ latest: "2024-05-10" }));
    const vault = { kind: "desktop" as const, path: "/home/user/Tasks" };
    const { result, rerender } = renderHook(({ enabled }) => useAutoBackup({ vault, enabled, queue, onProblem: vi.fn() }), {
      initialProps: { enabled: false },
    });
    await flush();
    expect(fake.callsOf("vault_auto_backup")).toHaveLength(0);
    rerender({ enabled: true });
    await flush();
    expect(fake.callsOf("vault_auto_backup")).toHaveLength(1);
    expect(fake.callsOf("vault_auto_backup")[0].rootPath).toBe("/home/user/Tasks");
    expect(result.current).toEqual({ latest: "2024-05-10", problem: "" });
    await act(() => vi.advanceTimersByTimeAsync(21_600_000));
    expect(fake.callsOf("vault_auto_backup")).toHaveLength(2);
  });

  it("reports nothing when the shell has no automatic backups", async () => {
    fake.failNext("vault_auto_backup", "Command vault_auto_backup not found");
    const onProblem = vi.fn();
    const { result } = renderHook(() => useAutoBackup({ vault: { kind: "desktop", path: "/v" }, enabled: true, queue, onProblem }));
    await flush();
    expect(fake.callsOf("vault_auto_backup")).toHaveLength(1);
    expect(onProblem).not.toHaveBeenCalled();
    expect(result.current.problem).toBe("");
  });

  it("reports the first failure of a period once and keeps the last day", async () => {
    vi.useFakeTimers();
    fake.failNext("vault_auto_backup", "Disk full").failNext("vault_auto_backup", "Disk full");
    const onProblem = vi.fn();
    const vault = { kind: "desktop" as const, path: "/v" };
    const { result } = renderHook(() => useAutoBackup({ vault, enabled: true, queue, onProblem }));
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(21_600_000));
    expect(onProblem).toHaveBeenCalledTimes(1);
    expect(onProblem.mock.calls[0][0].message).toBe("The automatic backup did not run: Disk full");
    expect(result.current.problem).toBe("The automatic backup did not run: Disk full");
  });
});

describe("update prompt", () => {
  it("checks once after the delay and reports a failed install", async () => {
    vi.useFakeTimers();
    fake.handle("app_update_check", () => ({ available: true, version: "1.2.0" }));
    fake.failNext("app_update_install", "signature mismatch");
    const prepareToInstall = vi.fn(async () => {});
    const { result } = renderHook(() => useUpdatePrompt({ prepareToInstall }));
    await act(() => vi.advanceTimersByTimeAsync(14_999));
    expect(fake.callsOf("app_update_check")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.update).toEqual({ version: "1.2.0" });
    await act(() => result.current.install());
    expect(prepareToInstall).toHaveBeenCalled();
    expect(result.current.problem).toBe("The update could not be installed: signature mismatch");
    expect(result.current.installing).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(fake.callsOf("app_update_check")).toHaveLength(1);
  });
});
