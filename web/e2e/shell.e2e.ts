// The desktop shell services in the real app: the Quick Add chord, the tray texts, open at
// login, reminders without a notification service, and the window's remembered place.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { APP_BINARY, Driver, makeHome, readLog, removeHome, waitFor, type AppHome, type Reply, type Session } from "./harness";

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

  it("says in the log that no tray host shows the icon", () => {
    expect(readLog(home).some((line) => line.endsWith("WARN The tray icon is not shown: no tray host is running on this desktop."))).toBe(true);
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
