// What the web view keeps on disk, and where.
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Driver, makeHome, removeHome, type AppHome } from "./harness";

const KEY = "priomark-ai-next.e2e-check";

describe("web view storage", () => {
  let home: AppHome;
  let driver: Driver;

  beforeAll(async () => {
    home = makeHome();
    driver = await Driver.start(home);
  });

  afterAll(async () => {
    await driver?.stop();
    removeHome(home);
  });

  it("keeps local storage across a quit and a new start", async () => {
    const first = await driver.launch();
    const value = `kept ${Date.now()} ✓`;
    // Saved right before quitting, in one go: nothing gets time to write it out but the
    // exit. The script's own result may be lost with the process, which is fine.
    await first
      .execute(
        `localStorage.setItem(arguments[0], arguments[1]);
         window.__PRIOMARK_BRIDGE__.invoke("app_quit");`,
        [KEY, value],
      )
      .catch(() => undefined);
    // app_quit ends the process itself; nothing is killed.
    await first.waitForExit();

    const second = await driver.launch();
    try {
      expect(await second.execute("return localStorage.getItem(arguments[0])", [KEY])).toBe(value);
    } finally {
      await second.end();
    }
  });

  it("keeps storage under the data folder and the cache under the cache folder", () => {
    expect(existsSync(join(home.dataDir, "webview"))).toBe(true);
    expect(readdirSync(join(home.dataDir, "webview")).length).toBeGreaterThan(0);
    expect(existsSync(home.cacheDir)).toBe(true);
    expect(existsSync(join(home.dataDir, "webview-cache"))).toBe(false);
  });
});
