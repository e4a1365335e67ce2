// The command bridge as the page sees it: names, argument failures, refused shell
// commands, the message box, and calls the page should never be able to hurt us with.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { describe, expect, it } from "vitest";
import { appForThisFile, readLog, waitFor, type Reply } from "./harness";

const run = promisify(execFile);

const running = appForThisFile();

// Posts a raw message to the native handler, bypassing the bridge's own encoding.
async function post(message: unknown): Promise<Reply> {
  return running.app.executeAsync<Reply>(
    `const [message, done] = arguments;
     window.webkit.messageHandlers.priomark.postMessage(message).then(
       (answer) => { const parsed = JSON.parse(answer); done(parsed.ok ? { ok: true, value: parsed.value } : { ok: false, error: parsed.error }); },
       (error) => done({ ok: false, error: "rejected by the channel: " + String(error) }));`,
    [message],
  );
}

async function stillAnswers(): Promise<void> {
  expect(await running.app.invoke("app_window_visible")).toEqual({ ok: true, value: true });
}

describe("named commands", () => {
  it.each([
    ["nope", {}, "Command nope not found"],
    ["App_quit", {}, "Command App_quit not found"],
    ["app_quit ", {}, "Command app_quit  not found"],
    [
      "app_set_window_opacity",
      {},
      "invalid args `opacity` for command `app_set_window_opacity`: command app_set_window_opacity missing required key opacity",
    ],
    [
      "app_set_window_opacity",
      { opacity: "0.8" },
      'invalid args `opacity` for command `app_set_window_opacity`: invalid type: string "0.8", expected f64',
    ],
    [
      "app_log_renderer_error",
      {},
      "invalid args `report` for command `app_log_renderer_error`: command app_log_renderer_error missing required key report",
    ],
    [
      "app_log_renderer_error",
      { report: 5 },
      "invalid args `report` for command `app_log_renderer_error`: invalid type: integer `5`, expected a string",
    ],
  ])("%s %j is refused with the exact text", async (cmd, args, text) => {
    expect(await running.app.invoke(cmd, args)).toEqual({ ok: false, error: text });
  });

  it("answers a command without arguments whatever arguments come with it", async () => {
    expect(await running.app.invoke("app_window_visible", { unexpected: [1, 2, 3] })).toEqual({ ok: true, value: true });
  });

  it("refuses shell commands outside the allowed three", async () => {
    for (const cmd of ["plugin:opener|open_url", "plugin:shell|open", "plugin:fs|read_file"]) {
      const reply = await running.app.invoke(cmd, { url: "https://example.com/", path: "/etc/hostname" });
      expect(reply).toEqual({ ok: false, error: `${cmd} not allowed` });
    }
  });

  it("subscribes to and unsubscribes from events", async () => {
    const result = await running.app.executeAsync<{ id: unknown; unlisten: unknown }>(
      `const done = arguments[0];
       const bridge = window.__PRIOMARK_BRIDGE__;
       const handler = bridge.transformCallback(() => {});
       bridge.invoke("plugin:event|listen", { event: "vault-changed", target: { kind: "Any" }, handler })
         .then((id) => bridge.invoke("plugin:event|unlisten", { event: "vault-changed", eventId: id })
           .then((unlisten) => done({ id, unlisten })))
         .catch((error) => done({ id: "failed", unlisten: String(error) }));`,
    );
    expect(typeof result.id).toBe("number");
    expect(result.unlisten).toBeNull();
  });
});

describe("the log", () => {
  it("writes what the page reports as one RENDERER line", async () => {
    const report = "TypeError: boom\n    at render (index.js:1:2)\r\n\tdone";
    expect(await running.app.invoke("app_log_renderer_error", { report })).toEqual({ ok: true, value: null });
    const line = await waitFor("the RENDERER line", () => readLog(running.home).find((l) => l.includes(" RENDERER ")));
    expect(line).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ RENDERER TypeError: boom \|     at render \(index\.js:1:2\) \|  done$/);
  });

  it("never writes command arguments to the log", async () => {
    await running.app.invoke("app_set_window_opacity", { opacity: "secret-looking-value" });
    await running.app.invoke("nope", { password: "hunter2-e2e" });
    const log = readLog(running.home).join("\n");
    expect(log).not.toContain("secret-looking-value");
    expect(log).not.toContain("hunter2-e2e");
  });
});

describe("malformed calls", () => {
  it.each([
    ["a number instead of a text", 42, "A command call must be a JSON text."],
    ["an object instead of a text", { cmd: "app_quit" }, "A command call must be a JSON text."],
    ["text that is not JSON", "{not json", "A command call must be valid JSON."],
    ["a JSON array", "[1,2]", "A command call must be a JSON object."],
    ["no token", JSON.stringify({ cmd: "app_quit", args: {} }), "Commands are only accepted from the app's own page."],
    ["a wrong token", JSON.stringify({ token: "guess", cmd: "app_quit", args: {} }), "Commands are only accepted from the app's own page."],
  ])("%s gets a clear error", async (_what, message, text) => {
    expect(await post(message)).toEqual({ ok: false, error: text });
    await stillAnswers();
  });

  it("refuses arguments that are not an object", async () => {
    for (const args of ["a text", 5, [1, 2], true]) {
      expect(await running.app.invoke("app_log_renderer_error", args)).toEqual({
        ok: false,
        error: "invalid args for command `app_log_renderer_error`: the arguments must be a JSON object",
      });
    }
    // An unknown name keeps its own text whatever the arguments.
    expect(await running.app.invoke("nope", "a text")).toEqual({ ok: false, error: "Command nope not found" });
    await stillAnswers();
  });

  it("refuses arguments that have no JSON form before sending them", async () => {
    const results = await running.app.executeAsync<string[]>(
      `const done = arguments[0];
       const cyclic = {};
       cyclic.self = cyclic;
       const bridge = window.__PRIOMARK_BRIDGE__;
       Promise.allSettled([
         bridge.invoke("app_log_renderer_error", { report: 1n }),
         bridge.invoke("app_log_renderer_error", cyclic),
       ]).then((all) => done(all.map((r) => r.status + ": " + String(r.status === "fulfilled" ? r.value : r.reason))));`,
    );
    for (const result of results) {
      expect(result).toMatch(/^rejected: invalid args for command `app_log_renderer_error`: \S/);
    }
    await stillAnswers();
  });

  it("refuses lone surrogates in names and arguments without running anything", async () => {
    const before = readLog(running.home).length;
    const results = await running.app.executeAsync<string[]>(
      `const done = arguments[0];
       const lone = String.fromCharCode(0xd800);
       const bridge = window.__PRIOMARK_BRIDGE__;
       Promise.allSettled([
         bridge.invoke("app_log_renderer_error", { report: "a" + lone + "b" }),
         bridge.invoke("app_log" + lone, {}),
         bridge.invoke("app_log_renderer_error", { ["re" + lone]: "x", report: "fine" }),
       ]).then((all) => done(all.map((r) => r.status + ": " + String(r.status === "fulfilled" ? r.value : r.reason))));`,
    );
    const refused = "rejected: A command call must be valid JSON: a text holds an unpaired surrogate.";
    expect(results).toEqual([refused, refused, refused]);
    // A later call that does run: once its line is in the log, nothing of the refused ones
    // came before it.
    const marker = `after-refusals-${Date.now()}`;
    expect(await running.app.invoke("app_log_renderer_error", { report: marker })).toEqual({ ok: true, value: null });
    await waitFor("the later call's line", () => readLog(running.home).some((line) => line.includes(marker)));
    const added = readLog(running.home).slice(before);
    expect(added).toHaveLength(1);
    expect(added[0]).toContain(` RENDERER ${marker}`);
    await stillAnswers();
  });

  it("refuses a call nested a million deep and keeps answering", async () => {
    const result = await running.app.executeAsync<string>(
      `const done = arguments[0];
       const depth = 1000000;
       const deep = '{"paths":' + "[".repeat(depth) + "]".repeat(depth) + "}";
       const stringify = JSON.stringify;
       // The page's encoder cannot write such a value itself; the raw text takes its place.
       JSON.stringify = (value) => stringify({ ...value, args: "@deep@" }).replace('"@deep@"', deep);
       const sent = window.__PRIOMARK_BRIDGE__.invoke("vault_adopt_roots", {});
       JSON.stringify = stringify;
       sent.then((value) => done("fulfilled: " + stringify(value)), (error) => done("rejected: " + String(error)));`,
    );
    expect(result).toBe(
      "rejected: invalid args for command `vault_adopt_roots`: the arguments are nested more than 512 levels deep",
    );
    await stillAnswers();
  });

  it("refuses a huge payload and still answers a large one", async () => {
    const results = await running.app.executeAsync<string[]>(
      `const done = arguments[0];
       const bridge = window.__PRIOMARK_BRIDGE__;
       const huge = "x".repeat(64 * 1024 * 1024 + 1);
       const large = "y".repeat(2 * 1024 * 1024);
       Promise.allSettled([
         bridge.invoke("app_log_renderer_error", { report: huge }),
         bridge.invoke("app_log_renderer_error", { report: large }),
       ]).then((all) => done(all.map((r) => r.status + ": " + String(r.status === "fulfilled" ? r.value : r.reason))));`,
    );
    expect(results).toEqual(["rejected: The command's arguments are too large.", "fulfilled: null"]);
    // The large report is cut to its first 8000 characters.
    const line = await waitFor("the large report", () => readLog(running.home).find((l) => l.includes(" RENDERER yyy")));
    expect(line.split(" RENDERER ")[1]).toBe("y".repeat(8000));
    await stillAnswers();
  });

  it("refuses calls from a frame that did not get the bridge", async () => {
    const reply = await running.app.executeAsync<Reply>(
      `const done = arguments[0];
       const frame = document.createElement("iframe");
       document.body.append(frame);
       const channel = frame.contentWindow.webkit.messageHandlers.priomark;
       channel.postMessage(JSON.stringify({ cmd: "app_quit", args: {} })).then(
         (answer) => { frame.remove(); done(JSON.parse(answer)); },
         (error) => { frame.remove(); done({ ok: false, error: "channel: " + String(error) }); });`,
    );
    expect(reply).toEqual({ ok: false, error: "Commands are only accepted from the app's own page." });
    await stillAnswers();
  });
});

describe("replies across a reload", () => {
  it("runs every call once and keeps answering the new page", async () => {
    const marker = `reload-${Date.now()}`;
    await running.app.execute(
      `const bridge = window.__PRIOMARK_BRIDGE__;
       for (let i = 0; i < 20; i++) bridge.invoke("app_log_renderer_error", { report: arguments[0] + " " + i });
       location.reload();`,
      [marker],
    );
    await waitFor("the reloaded page", async () => {
      const state = await running.app.execute<string>("return document.readyState + ' ' + typeof window.__PRIOMARK_BRIDGE__");
      return state === "complete object";
    });
    const lines = await waitFor("every report", () => {
      const found = readLog(running.home).filter((l) => l.includes(marker));
      return found.length >= 20 ? found : undefined;
    });
    // A later call from the new page: once its line is in, a call run twice would show.
    const after = `${marker}-after`;
    expect(await running.app.invoke("app_log_renderer_error", { report: after })).toEqual({ ok: true, value: null });
    await waitFor("the later call's line", () => readLog(running.home).some((l) => l.includes(after)));
    expect(readLog(running.home).filter((l) => l.includes(marker) && !l.includes(after))).toHaveLength(20);
    expect(new Set(lines.map((l) => l.split(" RENDERER ")[1])).size).toBe(20);
    await stillAnswers();
  });
});

describe("the message box", () => {
  // The box is a native window: xdotool waits until it is shown, found by its title, gives
  // it the keyboard focus (there is no window manager to do that) and types a key as a user
  // would. GTK names the window before it maps it, and a window not yet mapped takes no
  // focus, so the search waits for a viewable one. The search runs beside the call, not
  // blocking this process: the call's request to the driver is still to be sent.
  async function press(title: string, key: string): Promise<void> {
    const search = await run("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${title}$`], { timeout: 10000 });
    const id = search.stdout.trim().split("\n")[0];
    expect(id, `no window titled ${title}: ${search.stderr}`).toMatch(/^\d+$/);
    await run("xdotool", ["windowfocus", "--sync", id], { timeout: 5000 });
    await run("xdotool", ["key", key], { timeout: 5000 });
  }

  async function ask(args: unknown, title: string, key: string): Promise<Reply> {
    const answer = running.app.invoke("plugin:dialog|message", args);
    await press(title, key);
    return answer;
  }

  it("answers the label of the button chosen", async () => {
    expect(await ask({ message: "Continue?", title: "E2E yes", kind: "warning", buttons: "YesNo" }, "E2E yes", "Return")).toEqual({
      ok: true,
      value: "Yes",
    });
    expect(await ask({ message: "Done.", title: "E2E custom", buttons: { OkCustom: "Got it" } }, "E2E custom", "Return")).toEqual({
      ok: true,
      value: "Got it",
    });
  });

  it("answers the cancelling button when the box is closed", async () => {
    expect(await ask({ message: "Keep going?", title: "E2E closed", buttons: "YesNoCancel" }, "E2E closed", "Escape")).toEqual({
      ok: true,
      value: "Cancel",
    });
  });

  it.each([
    [{}, "invalid args `message` for command `message`: command message missing required key message"],
    [{ message: 5 }, "invalid args `message` for command `message`: invalid type: integer `5`, expected a string"],
    [{ message: "m", title: 5 }, "invalid args `title` for command `message`: invalid type: integer `5`, expected a string"],
    [{ message: "m", kind: "fatal" }, "invalid args `kind` for command `message`: unknown variant `fatal`, expected one of `info`, `warning`, `error`"],
  ])("refuses %j with the exact text", async (args, text) => {
    expect(await running.app.invoke("plugin:dialog|message", args)).toEqual({ ok: false, error: text });
  });

  it("refuses a button set it does not know", async () => {
    const reply = await running.app.invoke("plugin:dialog|message", { message: "m", buttons: { OkCancelCustom: ["only one"] } });
    expect(reply.ok).toBe(false);
    expect(String((reply as { error: unknown }).error)).toMatch(/^invalid args `buttons` for command `message`: /);
  });
});
