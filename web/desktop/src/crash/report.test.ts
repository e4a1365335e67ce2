// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { buildTask } from "../../../core";
import { installBridge } from "../bridge/bridge";
import type { AppController } from "../controller/app-controller";
import { useAppController } from "../controller/use-app-controller";
import { FakeBridge } from "../bridge/fake-bridge";
import { memoryStorage, STORAGE_KEYS } from "../settings/storage";
import {
  clearLastCrash,
  crashRecordFromError,
  formatErrorReport,
  installGlobalErrorHooks,
  logRendererError,
  normalizeCrashRecord,
  readLastCrash,
  redactPaths,
  redactReport,
  saveLastCrash,
} from "./report";

afterEach(() => installBridge(undefined));

const AT = "2024-05-10T08:00:00.000Z";

describe("redactPaths", () => {
  it.each([
    ["ENOENT: C:\\Users\\x\\Vault\\Tasks\\active\\a.md: not found", "ENOENT: <path>: not found"],
    ["Failed at C:\\Users\\x\\file.md. Next sentence", "Failed at <path>. Next sentence"],
    ["see (C:\\a\\b.txt) here", "see (<path>) here"],
    ["at f (C:\\a\\b.js:10:5)", "at f (<path>:10:5)"],
    ["Open \\\\server\\share\\f.txt, then", "Open <path>, then"],
    ["D:/data/x.json is bad", "<path>"],
    ["c:relative", "c:relative"],
    ["abc:/x", "abc:/x"],
    ["Tasks/active/x.md and archive/2024/y.MD", "<task file> and <task file>"],
    // The absolute paths of this platform, blanks in names included.
    ["write /home/alice/Documents/Priomark AI Dedu/Tasks/active/a.md: Permission denied (os error 13)", "write <path>: Permission denied (os error 13)"],
    ["Failed at /home/x/file.md. Next sentence", "Failed at <path>. Next sentence"],
    ["see (/a/b.txt) here", "see (<path>) here"],
    ["at f (/usr/lib/b.js:10:5)", "at f (<path>:10:5)"],
    ['read "~/Notes/b c.md": gone', 'read "<path>": gone'],
    ["f@app://localhost/assets/index.js:1:2", "f@app://localhost/assets/index.js:1:2"],
    ["fetch http://127.0.0.1:1234/v1 failed", "fetch http://127.0.0.1:1234/v1 failed"],
    ["and/or 1/2 a / b </div>", "and/or 1/2 a / b </div>"],
    // file: addresses, encoded or not, keep no folder; a line and column stay.
    ["at f (file:///home/alice/My%20Vault/app.js:10:5)", "at f (<path>:10:5)"],
    ["open file:///home/alice/notes.md failed", "open <path> failed"],
    ["FILE://host/share/x.json, then", "<path>, then"],
    // Hand-named task files keep the words of their titles, blanks and all.
    ["Tasks/active/Call Mom about rent.md: Task file is missing YAML frontmatter.", "<task file>: Task file is missing YAML frontmatter."],
    ["Could not restore Archive/old one.md: gone", "Could not restore <task file>: gone"],
    [".priomark/trash/call-mom--deleted-20240501093000.md is gone", "<task file> is gone"],
    ["call-mom--deleted-20240501093000.md is not a file in the trash.", "<task file> is not a file in the trash."],
    ['read "~/My Notes/b c.md": gone', 'read "<path>": gone'],
  ])("%s", (input, output) => {
    expect(redactPaths(input)).toBe(output);
  });
});

describe("redactReport", () => {
  const known = {
    taskTexts: ["Call Mom about rent", "Call Mom", "door code 4821", "pay", "ok", "x"],
    paths: ["/srv/odd:folder|vault"],
  };
  it.each([
    ["Cannot draw Call Mom about rent: bad date", "Cannot draw <task text>: bad date"],
    ["Call Mom twice, then Call Mom about rent", "<task text> twice, then <task text>"],
    ["notes: door code 4821", "notes: <task text>"],
    // A known text inside a longer word is not that text; short ones are common words.
    ["Call Mommy; payment; pay; ok; x", "Call Mommy; payment; <task text>; ok; x"],
    ["Undid the change to “a title nobody listed”.", "Undid the change to “<task text>”."],
    ['"Some "quoted" title" was deleted outside the app, so this change was not saved.', '"<task text>" was deleted outside the app, so this change was not saved.'],
    ["read /srv/odd:folder|vault/Tasks/x.md: denied", "read <path><path>: denied"],
    ["write /home/a/Call Mom/x.md: denied", "write <path>: denied"],
    ["TypeError: undefined is not an object (evaluating 'task.title.trim')", "TypeError: undefined is not an object (evaluating 'task.title.trim')"],
  ])("%s", (input, output) => {
    expect(redactReport(input, known)).toBe(output);
  });
});

describe("reports of the running page", () => {
  it("leave out the tasks and the folder of the page's controller, while it lives", () => {
    const state = {
      tasks: [buildTask({ title: "Call Mom about rent", notes: "Door code 4821\nbring keys", tags: ["family"] }, () => new Date(AT))],
      vault: { kind: "desktop", path: "/srv/odd:folder|vault" },
    };
    const controller = { attach: () => () => undefined, subscribe: () => () => undefined, getState: () => state };
    const error = new Error("Call Mom about rent failed in /srv/odd:folder|vault: Door code 4821 (family)");
    const { unmount } = renderHook(() => useAppController(undefined, controller as unknown as AppController));
    expect(crashRecordFromError(error, "1", new Date(AT))?.message).toBe("<task text> failed in <path>: <task text> (<task text>)");
    // Without the page's folder, the pattern stops at the colon in its name.
    unmount();
    expect(crashRecordFromError(error, "1", new Date(AT))?.message).toBe(
      "Call Mom about rent failed in <path>:folder|vault: Door code 4821 (family)",
    );
  });
});

describe("crash records", () => {
  it("redacts, trims and cuts message and stack, and mends the other fields", () => {
    const record = normalizeCrashRecord({
      message: `  Tasks/a.md ${"m".repeat(600)}`,
      at: AT,
      name: "  ",
      version: " 1.1.2 ",
      source: "worker",
      stack: `(C:\\x\\y.js:1:2) ${"s".repeat(5_000)}`,
    })!;
    expect(record.message).toHaveLength(500);
    expect(record.message.startsWith("<task file> mmm")).toBe(true);
    expect(record.stack).toHaveLength(4_000);
    expect(record.stack.startsWith("(<path>:1:2) sss")).toBe(true);
    expect(record).toMatchObject({ name: "Error", version: "1.1.2", source: "interface" });
  });

  it("never cuts a character in half, so the report stays valid text for the log", () => {
    const record = normalizeCrashRecord({ message: `${"m".repeat(499)}😀 more`, at: AT, stack: `${"s".repeat(3_999)}😀 more` })!;
    expect(record.message).toBe("m".repeat(499));
    expect(record.stack).toBe("s".repeat(3_999));
  });

  it.each(["constructor", "toString", "__proto__", "hasOwnProperty"])("reads a stored source %s as interface", (source) => {
    const record = normalizeCrashRecord({ message: "x", at: AT, source })!;
    expect(record.source).toBe("interface");
    expect(formatErrorReport(record).split("\n")[3]).toBe("Where: The interface stopped and showed the recovery screen");
  });

  it.each([[null], ["text"], [{ message: "  ", at: AT }], [{ message: "x", at: "" }]])("gives no record for %j", (value) => {
    expect(normalizeCrashRecord(value)).toBeNull();
  });

  it("takes the error's text form, or Unknown error without any error", () => {
    expect(crashRecordFromError(new TypeError("boom"), "1", new Date(AT))).toMatchObject({ name: "TypeError", message: "boom", at: AT });
    expect(crashRecordFromError("plain", "1", new Date(AT))?.message).toBe("plain");
    expect(crashRecordFromError(undefined, "1", new Date(AT))?.message).toBe("Unknown error");
    expect(crashRecordFromError("   ", "1", new Date(AT))).toBeNull();
  });

  it("writes the report with and without a stack", () => {
    const base = { message: "boom", at: AT, name: "TypeError", version: "", source: "worker", stack: "" };
    expect(formatErrorReport(normalizeCrashRecord(base))).toBe(
      [
        "Priomark AI error report",
        "Version: unknown",
        `When: ${AT}`,
        "Where: The interface stopped and showed the recovery screen",
        "Error: TypeError: boom",
      ].join("\n"),
    );
    const withStack = formatErrorReport(normalizeCrashRecord({ ...base, source: "dialog", version: "1.1.2", stack: "at x\n" }));
    expect(withStack.split("\n").slice(1)).toEqual([
      "Version: 1.1.2",
      `When: ${AT}`,
      "Where: A dialog stopped and was replaced by an error message",
      "Error: TypeError: boom",
      "",
      "at x",
    ]);
    expect(formatErrorReport(null)).toBe("");
  });

  it("stores, reads back and clears the last record; a failing storage answers false", () => {
    const storage = memoryStorage() as ReturnType<typeof memoryStorage> & { removeItem?: (key: string) => void };
    storage.removeItem = (key) => void storage.data.delete(key);
    expect(saveLastCrash({ message: "one", at: AT }, storage)).toBe(true);
    expect(readLastCrash(storage)?.message).toBe("one");
    clearLastCrash(storage);
    expect(readLastCrash(storage)).toBeNull();
    expect(saveLastCrash({ message: "one", at: AT }, memoryStorage({}, true))).toBe(false);
    expect(readLastCrash(memoryStorage({ [STORAGE_KEYS.lastCrash]: "{not json" }))).toBeNull();
  });
});

describe("global error hooks", () => {
  it("records background failures, skipping cross-origin and resize noise, newest kept", () => {
    const storage = memoryStorage();
    const onRecord = vi.fn();
    const remove = installGlobalErrorHooks(window, "1.1.2", storage, onRecord);
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: new Error("ResizeObserver loop limit exceeded") }));
    expect(onRecord).not.toHaveBeenCalled();
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error.", error: new Error("Script error.") }));
    window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: new Error("second") }));
    expect(onRecord).toHaveBeenCalledTimes(2);
    expect(readLastCrash(storage)).toMatchObject({ message: "second", source: "background", version: "1.1.2" });
    remove();
    window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: new Error("third") }));
    expect(onRecord).toHaveBeenCalledTimes(2);
  });

  it("logs the report inside the shell only", async () => {
    const fake = new FakeBridge().handle("app_log_renderer_error", () => null);
    installBridge(fake);
    logRendererError(normalizeCrashRecord({ message: "boom", at: AT }));
    await Promise.resolve();
    expect(String(fake.callsOf("app_log_renderer_error")[0].report)).toContain("Error: Error: boom");
    installBridge(null);
    expect(() => logRendererError(normalizeCrashRecord({ message: "boom", at: AT }))).not.toThrow();
  });
});
