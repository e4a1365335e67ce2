// The window, the log and the single instance, seen from outside the app.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { alive, appForThisFile, childrenOf, makeHome, readLog, removeHome, runApp, START_URL, waitFor } from "./harness";

const START_LINE = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO Priomark AI 1\.1\.2 started$/;
const isStartLine = (line: string) => / INFO Priomark AI \S+ started$/.test(line);
// A machine with no render node has no graphics processor that Mesa could draw with.
const softwareOnly = !existsSync("/dev/dri") || !readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));

/** The names of a process's threads that rasterize for a software GL (Mesa's llvmpipe). */
function glRasterThreads(pid: number): string[] {
  const names = readdirSync(`/proc/${pid}/task`).map((task) => readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim());
  return names.filter((name) => name.startsWith("llvmpipe") || name.startsWith("softpipe"));
}

describe("the main window", () => {
  const running = appForThisFile();

  it("shows the embedded page titled Priomark AI and keeps a screenshot", async () => {
    expect(await running.app.title()).toBe("Priomark AI");
    expect(await running.app.url()).toBe(START_URL);
    expect(await running.app.invoke("app_window_visible")).toEqual({ ok: true, value: true });
    // The web UI renders after the page has loaded: wait for its first frame on screen.
    await waitFor("the web UI", () => running.app.execute<boolean>("return document.getElementById('root').childElementCount > 0"));
    await running.app.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));");
    const file = await running.app.screenshot("main-window.png");
    expect(statSync(file).size).toBeGreaterThan(1000);
  });

  it.skipIf(!softwareOnly)("paints the page without GL layers where GL would only be emulated in software", () => {
    const pages = childrenOf(running.app.pid).filter((pid) => readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces"));
    expect(pages).toHaveLength(1);
    // The page's process composes no layers, so it never starts GL's rasterizer threads.
    expect(glRasterThreads(pages[0])).toEqual([]);
    expect(readLog(running.home)).toContainEqual(expect.stringMatching(/ INFO This machine draws in software: the page is not composited\.$/));
  });

  it("opens at the default size for the screen and cannot be made smaller than 760 by 560", async () => {
    // No remembered place yet: the size follows the 1280 by 900 test screen's work area.
    const rect = await running.app.windowRect();
    expect([rect.width, rect.height]).toEqual([806, 560]);
    await running.app.setWindowRect({ width: 500, height: 400 });
    const shrunk = await running.app.windowRect();
    expect(shrunk.width).toBeGreaterThanOrEqual(760);
    expect(shrunk.height).toBeGreaterThanOrEqual(560);
    await running.app.setWindowRect({ width: 826, height: 574 });
  });

  it("writes the start line to running.app.log", () => {
    const starts = readLog(running.home).filter(isStartLine);
    expect(starts).toHaveLength(1);
    expect(starts[0]).toMatch(START_LINE);
  });

  it("hands a second launch over to the running window and ends it", async () => {
    expect(await running.app.invoke("app_close_window")).toEqual({ ok: true, value: null });
    expect(await running.app.invoke("app_window_visible")).toEqual({ ok: true, value: false });

    const second = runApp(running.home);
    expect(second.status).toBe(0);

    await waitFor("the window to be shown again", async () => {
      const visible = await running.app.invoke("app_window_visible");
      return visible.ok && visible.value === true;
    });
    // Only the first instance started: one start line, and it still answers.
    expect(readLog(running.home).filter(isStartLine)).toHaveLength(1);
    expect(await running.app.title()).toBe("Priomark AI");
  });
});

describe("start-up failures", () => {
  it("ends with the build failure text when there is no display", () => {
    const home = makeHome();
    const run = runApp(home, [], { DISPLAY: "", WAYLAND_DISPLAY: "" });
    expect(run.status).not.toBe(0);
    expect(run.stderr).toContain("error while building Priomark AI: ");
    removeHome(home);
  });
});

describe("a crash", () => {
  const running = appForThisFile();

  it("leaves a PANIC line with the stack in app.log", async () => {
    expect(await running.app.title()).toBe("Priomark AI");
    running.app.kill("SIGSEGV");
    await waitFor("the app to end", () => !alive(running.app.pid));
    const panic = readLog(running.home).find((line) => line.includes(" PANIC "));
    expect(panic).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ PANIC fatal signal Segmentation fault \| /);
  });
});
