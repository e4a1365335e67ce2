// The desktop shell services in the real app: the Quick Add chord, the tray texts, open at
// login, reminders without a notification service, the window's remembered place, closing
// without a tray host, and Quick Add through the desktop portal.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultVaultOpened } from "./board";
import { APP_BINARY, Driver, makeHome, readLog, removeHome, waitFor, type AppHome, type Reply, type Session } from "./harness";

const FAKES = resolve(fileURLToPath(new URL(".", import.meta.url)), "../../tests/platform");

function value(reply: Reply): unknown {
  if (!reply.ok) throw new Error(String(reply.error));
  return reply.value;
}

function xdotool(...args: string[]): void {
  const run = spawnSync("xdotool", args, { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${run.stderr}`);
}

describe("the shell services", () => {
  let home: AppHome;
  let driver: Driver;
  let app: Session;

  beforeAll(async () => {
    home = makeHome();
    driver = await Driver.start(home);
    app = await driver.launch();
  });

  afterAll(async () => {
    await app?.end();
    await driver?.stop();
    removeHome(home);
  });

  it("registers the default Quick Add chord, and the chord brings the hidden window back", async () => {
    expect(await app.invoke("app_quick_add_shortcut_state")).toEqual({
      ok: true,
      value: { choice: "ctrl+shift+n", registered: true, accelerator: "Ctrl+Shift+N", message: "Ctrl+Shift+N opens Quick Add from any app." },
    });
    expect(await app.invoke("app_close_window")).toEqual({ ok: true, value: null });
    expect(await app.invoke("app_window_visible")).toEqual({ ok: true, value: false });
    await app.invoke("app_consume_quick_add_request");

    xdotool("key", "ctrl+shift+n");
    await waitFor("the window to come back", async () => {
      const visible = await app.invoke("app_window_visible");
      return visible.ok && visible.value === true;
    });
    // The page may already have taken the request; it is reported at most once.
    const first = await app.invoke("app_consume_quick_add_request");
    expect(first.ok).toBe(true);
    expect(await app.invoke("app_consume_quick_add_request")).toEqual({ ok: true, value: false });
  });

  it("changes the chord, turns it off and refuses unknown ones", async () => {
    expect(value(await app.invoke("app_set_quick_add_shortcut", { choice: "ctrl+shift+f9" }))).toMatchObject({
      choice: "ctrl+shift+f9",
      registered: true,
      accelerator: "Ctrl+Shift+F9",
    });
    // A function key chord is grabbed too.
    await app.invoke("app_close_window");
    await app.invoke("app_consume_quick_add_request");
    xdotool("key", "ctrl+shift+F9");
    await waitFor("the window to come back", async () => {
      const visible = await app.invoke("app_window_visible");
      return visible.ok && visible.value === true;
    });
    expect(await app.invoke("app_set_quick_add_shortcut", { choice: "off" })).toEqual({
      ok: true,
      value: { choice: "off", registered: false, accelerator: "", message: "Quick Add has no shortcut. Open it from the tray icon." },
    });
    expect(await app.invoke("app_set_quick_add_shortcut", { choice: "ctrl+alt+space" })).toEqual({
      ok: false,
      error: "Unknown Quick Add shortcut: ctrl+alt+space",
    });
    expect(value(await app.invoke("app_set_quick_add_shortcut", { choice: "ctrl+shift+n" }))).toMatchObject({
      registered: true,
    });
  });

  it("takes tray labels and refuses a record without all four", async () => {
    expect(
      await app.invoke("app_set_tray_labels", { labels: { quickAdd: "Ajout rapide", showApp: "Afficher", hide: "Masquer", quit: "Quitter" } }),
    ).toEqual({ ok: true, value: null });
    const refused = await app.invoke("app_set_tray_labels", { labels: { quickAdd: "A", showApp: "B", quit: "D" } });
    expect(refused.ok).toBe(false);
    expect(String(refused.ok ? "" : refused.error)).toContain("missing field `hide`");
  });

  it("writes and removes the autostart entry", async () => {
    const entry = join(home.env.XDG_CONFIG_HOME!, "autostart", "com.priomarkai.dedu.desktop");
    expect(await app.invoke("app_startup_state")).toEqual({ ok: true, value: { supported: true, enabled: false, message: "" } });
    expect(await app.invoke("app_set_startup_enabled", { enabled: true })).toEqual({
      ok: true,
      value: { supported: true, enabled: true, message: "" },
    });
    expect(readFileSync(entry, "utf8")).toContain(`Exec="${APP_BINARY}"`);
    expect(value(await app.invoke("app_set_startup_enabled", { enabled: false }))).toMatchObject({ enabled: false });
    expect(existsSync(entry)).toBe(false);
  });

  it("answers the fixed voice, update and reminder results", async () => {
    expect(await app.invoke("voice_model_state")).toEqual({
      ok: true,
      value: { supported: false, installed: false, downloading: false, received: 0, total: 0 },
    });
    expect(await app.invoke("app_update_check")).toEqual({
      ok: true,
      value: { configured: false, available: false, version: "", notes: "" },
    });
    // The test session bus has no notification service.
    expect(await app.invoke("app_show_notification", { title: "Reminder", body: "Call Mum" })).toEqual({
      ok: false,
      error: "No notification service is running, so Priomark AI cannot show reminders.",
    });
  });

  it("finds the tray host, so the log has no word of a missing tray", async () => {
    expect(await app.invoke("app_tray_state")).toEqual({ ok: true, value: { shown: true, message: "" } });
    expect(readLog(home).some((line) => line.includes("The tray icon is not shown"))).toBe(false);
  });

  it("remembers the window's place when Ctrl+Q quits, and restores it at the next start", async () => {
    const stateFile = join(home.dataDir, "window-state.json");
    await app.setWindowRect({ x: 50, y: 40, width: 900, height: 640 } as { width: number; height: number });
    const rect = await app.windowRect();
    // No page answers the quit request yet, so the fallback ends the process.
    xdotool("mousemove", String(rect.x + 100), String(rect.y + 100));
    xdotool("key", "ctrl+q");
    await app.waitForExit(20000);
    const saved = JSON.parse(readFileSync(stateFile, "utf8")) as Record<string, number>;
    expect(Object.keys(saved)).toEqual(["x", "y", "width", "height"]);
    expect([saved.width, saved.height]).toEqual([rect.width, rect.height]);

    app = await driver.launch();
    const restored = await app.windowRect();
    expect([restored.width, restored.height]).toEqual([rect.width, rect.height]);
    expect([restored.x, restored.y]).toEqual([saved.x, saved.y]);

    await app.setWindowRect({ width: 820, height: 600 });
    await app.quit();
    expect(JSON.parse(readFileSync(stateFile, "utf8"))).toMatchObject({ width: 820, height: 600 });
  });
});

// A D-Bus session of the test's own, so the app sees exactly the desktop services started
// on it: a tray host or none, a portal or none.
class PrivateBus {
  private readonly children: ChildProcess[] = [];
  address = "";

  static async start(): Promise<PrivateBus> {
    const bus = new PrivateBus();
    const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "inherit"] });
    bus.children.push(daemon);
    let printed = "";
    daemon.stdout!.on("data", (chunk: Buffer) => (printed += chunk.toString()));
    bus.address = await waitFor("the bus address", () => (printed.includes("\n") ? printed.split("\n")[0].trim() : ""));
    return bus;
  }

  env(): NodeJS.ProcessEnv {
    return { ...process.env, DBUS_SESSION_BUS_ADDRESS: this.address };
  }

  // Starts one of the stand-in services and waits until it owns its name.
  serve(script: string, name: string): void {
    this.children.push(spawn("/usr/bin/python3", [join(FAKES, script)], { env: this.env(), stdio: "inherit" }));
    const wait = spawnSync("gdbus", ["wait", "--session", "--timeout", "30", name], { env: this.env(), encoding: "utf8" });
    if (wait.status !== 0) throw new Error(`${name} did not appear: ${wait.stderr}`);
  }

  // Calls the stand-in portal's control object.
  portal(method: string, ...args: string[]): void {
    const call = spawnSync(
      "gdbus",
      ["call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path", "/test", "--method", `com.priomarkai.test.FakePortal.${method}`, ...args],
      { env: this.env(), encoding: "utf8" },
    );
    if (call.status !== 0) throw new Error(`portal ${method}: ${call.stderr}`);
  }

  stop(): void {
    for (const child of this.children.reverse()) child.kill();
  }
}

// Whether X shows the app's window (a minimized window is not viewable).
function windowViewable(): boolean {
  return spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Priomark AI$"], { encoding: "utf8" }).status === 0;
}

async function waitVisible(app: Session): Promise<void> {
  await waitFor("the window to come back", async () => {
    const visible = await app.invoke("app_window_visible");
    return visible.ok && visible.value === true && windowViewable();
  });
}

// One running app for the tests of a block, started on a bus of its own after `prepare`
// has set up the desktop services and the home folder.
interface PrivateRun {
  home: AppHome;
  bus: PrivateBus;
  app: Session;
}

function appOnPrivateBus(prepare: (bus: PrivateBus, home: AppHome) => void, cleanUp: () => void = () => undefined): PrivateRun {
  const run = {} as PrivateRun;
  let driver: Driver | undefined;
  beforeAll(async () => {
    run.bus = await PrivateBus.start();
    run.home = makeHome();
    run.home.env.DBUS_SESSION_BUS_ADDRESS = run.bus.address;
    prepare(run.bus, run.home);
    driver = await Driver.start(run.home);
    run.app = await driver.launch();
  });
  afterAll(async () => {
    await run.app?.end();
    await driver?.stop();
    run.bus?.stop();
    cleanUp();
    removeHome(run.home);
  });
  return run;
}

describe("without a tray host", () => {
  let windowManager: ChildProcess | undefined;
  const run = appOnPrivateBus(
    (_bus, home) => {
      // A window manager, so a minimized window is really taken off the screen.
      windowManager = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
      // The system's data folders without their applications: nothing is registered to
      // open anything.
      const shared = join(home.root, "no-applications");
      mkdirSync(shared);
      for (const kept of ["glib-2.0", "mime", "icons", "themes", "fonts"]) {
        if (existsSync(join("/usr/share", kept))) symlinkSync(join("/usr/share", kept), join(shared, kept));
      }
      home.env.XDG_DATA_DIRS = shared;
    },
    () => windowManager?.kill(),
  );

  it("says why the tray items are missing, in the settings' answer and in the log", async () => {
    const state = value(await run.app.invoke("app_tray_state")) as { shown: boolean; message: string };
    expect(state.shown).toBe(false);
    expect(state.message).toContain("Closing the window minimizes it instead of hiding it.");
    expect(readLog(run.home).some((line) => line.endsWith("WARN The tray icon is not shown: no tray host is running on this desktop."))).toBe(true);
  });

  it("answers an error when no application can open the privacy page", async () => {
    const opened = await run.app.invoke("app_open_privacy_policy");
    expect(opened.ok).toBe(false);
    expect(String(opened.ok ? "" : opened.error)).toMatch(/^open the system browser: \S/);
  });

  it("shows on the page why the task folder could not be opened", async () => {
    const vault = await defaultVaultOpened(run.app);
    await run.app.click(await run.app.find(`button[aria-label="Open settings"]`));
    await run.app.click(await run.app.findByText(".modal-card [role=tab]", "Task folder"));
    await run.app.click(await run.app.findByText(".modal-card button", "Show in file manager"));
    const shown = await waitFor("the error on the page", () => run.app.execute<string>(`return document.querySelector(".error-band")?.textContent ?? "";`));
    expect(shown).toContain(`open ${vault}: `);
    await run.app.settledScreenshot("shell-open-folder-error.png");
  });

  it("minimizes on close instead of hiding, and the chord brings the window back", async () => {
    await waitVisible(run.app);
    expect(await run.app.invoke("app_close_window")).toEqual({ ok: true, value: null });
    await waitFor("the window to leave the screen", () => !windowViewable());
    // Minimized, not hidden: the task bar still has it.
    expect(await run.app.invoke("app_window_visible")).toEqual({ ok: true, value: true });
    xdotool("key", "ctrl+shift+n");
    await waitVisible(run.app);
  });
});

describe("Quick Add through the desktop portal", () => {
  let handled = "";
  const run = appOnPrivateBus((bus, home) => {
    bus.serve("fake_watcher.py", "org.kde.StatusNotifierWatcher");
    bus.serve("fake_portal.py", "org.freedesktop.portal.Desktop");
    // The user picks another chord in the desktop's dialog.
    bus.portal("Answer", "0", "Ctrl+Alt+Q");
    // A browser of the test's own for web pages.
    handled = join(home.root, "handled.log");
    const browser = join(home.root, "browser.sh");
    writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${handled}'\n`, { mode: 0o755 });
    mkdirSync(join(home.env.XDG_DATA_HOME!, "applications"), { recursive: true });
    writeFileSync(
      join(home.env.XDG_DATA_HOME!, "applications", "test-browser.desktop"),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;\n`,
    );
    writeFileSync(join(home.env.XDG_CONFIG_HOME!, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n");
  });

  it("shows the chord the desktop granted", async () => {
    const granted = await waitFor("the desktop's answer", async () => {
      const state = value(await run.app.invoke("app_quick_add_shortcut_state")) as { registered: boolean };
      return state.registered ? state : null;
    });
    expect(granted).toEqual({ choice: "ctrl+shift+n", registered: true, accelerator: "Ctrl+Alt+Q", message: "Ctrl+Alt+Q opens Quick Add from any app." });
  });

  it("opens Quick Add once for each activation", async () => {
    for (let round = 0; round < 2; round++) {
      expect(await run.app.invoke("app_close_window")).toEqual({ ok: true, value: null });
      expect(await run.app.invoke("app_window_visible")).toEqual({ ok: true, value: false });
      await run.app.invoke("app_consume_quick_add_request");
      run.bus.portal("Activate", "quick-add");
      await waitVisible(run.app);
      // The page may already have taken the request; it is reported at most once.
      expect((await run.app.invoke("app_consume_quick_add_request")).ok).toBe(true);
      expect(await run.app.invoke("app_consume_quick_add_request")).toEqual({ ok: true, value: false });
    }
  });

  it("hands the privacy page to the registered browser", async () => {
    expect(await run.app.invoke("app_open_privacy_policy")).toEqual({ ok: true, value: null });
    const line = await waitFor("the browser to be started", () => (existsSync(handled) ? readFileSync(handled, "utf8") : ""));
    expect(line).toMatch(/^https:\/\/\S+\/priomark-ai-legal\/desktop-privacy\/\n$/);
  });

  it("asks the desktop again for a new chord, and reports a refusal", async () => {
    run.bus.portal("Answer", "1", "");
    expect(value(await run.app.invoke("app_set_quick_add_shortcut", { choice: "ctrl+shift+f9" }))).toMatchObject({ registered: false });
    const refused = await waitFor("the refusal", async () => {
      const state = value(await run.app.invoke("app_quick_add_shortcut_state")) as { message: string };
      return state.message.startsWith("The desktop did not grant") ? state : null;
    });
    expect(refused).toEqual({
      choice: "ctrl+shift+f9",
      registered: false,
      accelerator: "Ctrl+Shift+F9",
      message: "The desktop did not grant Ctrl+Shift+F9 to Quick Add. Choose the shortcut again to ask once more, or open Quick Add from the tray icon.",
    });
  });
});
