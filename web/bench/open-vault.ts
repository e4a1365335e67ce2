// Opening a large vault: the real app against the native read of the same vault, in the
// same run. Started by bench/open_vault.sh, which gives it a private X server and D-Bus
// session.
//
// The vault is generated into the default vault folder of a temporary HOME, so the app
// opens it by itself at start. Each app run is a fresh start through WebKitWebDriver; the
// page's own clock gives the time from the start of its navigation until every quadrant
// of the active matrix shows its count and its rows down to the bottom of its box, and
// one animation frame has passed since (so that frame has been painted). The native read is the vault read command answered
// by the windowless command host, timed from the request line to the complete answer
// line. The two alternate, after one unmeasured round of each.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { APP_BINARY, childrenOf, Driver, makeHome, removeHome, Session, waitFor, type AppHome } from "../e2e/harness";
import { generatedTasks, writeVault } from "./vault";

const COMMAND_HOST = resolve(process.env.PRIOMARK_COMMAND_HOST ?? join(APP_BINARY, "../command_host"));
const TARGET_RATIO = 2;

interface Options {
  repetitions: number;
  tasks: number;
}

interface AppRun {
  // From the page's navigation start to the painted board, by the page's clock.
  openMs: number;
  // Until the page's load event (the page itself, before any vault work).
  pageLoadMs: number;
  // Until the first frame that found the board complete: the script work is done, the
  // browser's style, layout and paint of the rows are not.
  rowsMs: number;
  // From asking the driver for a new app to the painted board, by the wall clock.
  launchMs: number;
  // The same native read once more, through the page's bridge, after the board was painted.
  bridgeReadMs: number;
}

function readOptions(argv: readonly string[]): Options {
  const [repetitions = "7", tasks = "5000"] = argv;
  const options = { repetitions: Number(repetitions), tasks: Number(tasks) };
  for (const [name, value] of Object.entries(options)) {
    if (!Number.isInteger(value) || value < 1) throw new Error(`${name} must be a whole number above 0, not ${value}`);
  }
  return options;
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const ms = (value: number): string => value.toFixed(0);

/** The windowless command host, one call at a time. */
class CommandHost {
  private readonly waiting: ((line: string) => void)[] = [];
  private nextId = 1;

  private constructor(private readonly child: ChildProcess) {
    createInterface({ input: child.stdout! }).on("line", (line) => this.waiting.shift()?.(line));
  }

  static start(home: AppHome): CommandHost {
    return new CommandHost(spawn(COMMAND_HOST, [], { env: home.env, stdio: ["pipe", "pipe", "inherit"] }));
  }

  // Answers the reply line as it came and the milliseconds from request to reply.
  call(cmd: string, args: Record<string, unknown>): Promise<{ line: string; ms: number }> {
    return new Promise((done, fail) => {
      const started = performance.now();
      const onExit = () => fail(new Error(`the command host ended during ${cmd}`));
      this.child.once("exit", onExit);
      this.waiting.push((line) => {
        this.child.off("exit", onExit);
        done({ line, ms: performance.now() - started });
      });
      this.child.stdin!.write(`${JSON.stringify({ id: this.nextId++, cmd, args })}\n`);
    });
  }

  async value<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const reply = JSON.parse((await this.call(cmd, args)).line) as { ok: boolean; value?: T; error?: string };
    if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
    return reply.value as T;
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((done) => this.child.once("exit", done));
    this.child.stdin!.end();
    await ended;
  }
}

/** One timed native read; answers its milliseconds after checking the file count. */
async function timeNativeRead(host: CommandHost, root: string, tasks: number): Promise<number> {
  const { line, ms } = await host.call("vault_read_markdown_files", { rootPath: root });
  const reply = JSON.parse(line) as { ok: boolean; value?: { files: unknown[] }; error?: string };
  if (!reply.ok) throw new Error(`native read failed: ${reply.error}`);
  if (reply.value?.files.length !== tasks) throw new Error(`native read gave ${reply.value?.files.length} files, not ${tasks}`);
  return ms;
}

// Runs in the page: waits until the board is complete on screen, then for the next
// animation frame. Complete means the four quadrants' counts add up to `expected` and each
// quadrant has built its rows at least down to the bottom of its visible box (a long
// quadrant builds the rest as it is scrolled). Animation frame callbacks run before a
// frame's style, layout and paint, so the first frame that finds the board complete marks
// the end of the script work, and the callback of the frame after it comes once that
// frame was painted. It looks once per frame from the first frame on, so it cannot miss
// either moment by more than a frame.
const WATCH_BOARD = `
  const [expected, done] = arguments;
  const complete = () => {
    const quadrants = document.querySelectorAll(".matrix-grid [data-quadrant]");
    if (quadrants.length !== 4) return false;
    let total = 0;
    for (const quadrant of quadrants) {
      const count = Number(quadrant.querySelector(".task-count")?.textContent ?? "0");
      total += count;
      const rows = quadrant.getElementsByClassName("task-row");
      if (rows.length === count) continue;
      const last = rows[rows.length - 1];
      const box = quadrant.querySelector(".task-scroll");
      if (!last || !box || last.getBoundingClientRect().bottom < box.getBoundingClientRect().bottom) return false;
    }
    return total === expected;
  };
  const early = !complete();
  const look = () => {
    if (!complete()) return requestAnimationFrame(look);
    const rowsAt = performance.now();
    requestAnimationFrame(() => {
      const navigation = performance.getEntriesByType("navigation")[0];
      done({ painted: performance.now(), rowsAt, origin: performance.timeOrigin, early,
             loadEnd: navigation ? navigation.loadEventEnd : 0 });
    });
  };
  look();`;

// Runs in the page: the vault read through the page's bridge, timed by the page's clock.
const BRIDGE_READ = `
  const [rootPath, expected, done] = arguments;
  const started = performance.now();
  window.__PRIOMARK_BRIDGE__.invoke("vault_read_markdown_files", { rootPath }).then(
    (answer) => done(answer.files.length === expected ? performance.now() - started : "gave " + answer.files.length + " files"),
    (error) => done("failed: " + String(error)));`;

interface Watched {
  painted: number;
  rowsAt: number;
  origin: number;
  early: boolean;
  loadEnd: number;
}

/** Starts the app, times its board, and quits it. */
async function timeAppOpen(driver: Driver, root: string, tasks: number): Promise<AppRun> {
  const asked = Date.now();
  const created = (await driver.request("POST", "/session", {
    capabilities: {
      alwaysMatch: {
        "webkitgtk:browserOptions": { binary: APP_BINARY, args: ["--automation"] },
        timeouts: { script: 300_000 },
      },
    },
  })) as { sessionId: string };
  const pid = await waitFor("the app's process", () => childrenOf(driver.process.pid ?? -1)[0]);
  const app = new Session(driver, created.sessionId, pid);
  try {
    const watched = await app.executeAsync<Watched>(WATCH_BOARD, [tasks]);
    app.noteHelpers();
    if (!watched.early) {
      throw new Error("the board was complete before it could be watched: use more tasks");
    }
    const bridgeRead = await app.executeAsync<number | string>(BRIDGE_READ, [root, tasks]);
    if (typeof bridgeRead !== "number") throw new Error(`the read through the page's bridge ${bridgeRead}`);
    return {
      openMs: watched.painted,
      pageLoadMs: watched.loadEnd,
      rowsMs: watched.rowsAt,
      launchMs: watched.origin + watched.painted - asked,
      bridgeReadMs: bridgeRead,
    };
  } finally {
    await app.quit();
  }
}

export async function main(argv: readonly string[]): Promise<void> {
  const options = readOptions(argv);
  for (const binary of [APP_BINARY, COMMAND_HOST]) {
    if (!existsSync(binary)) throw new Error(`missing ${binary}: run scripts/build.sh first`);
  }
  const home = makeHome();
  let host: CommandHost | undefined;
  let driver: Driver | undefined;
  try {
    host = CommandHost.start(home);
    // The folder the app opens at its first start, asked of the native side itself.
    const root = await host.value<string>("vault_default_root");
    const generatedAt = performance.now();
    writeVault(root, generatedTasks(options.tasks));
    console.log(`vault: ${options.tasks} open tasks in "${root}" (written in ${ms(performance.now() - generatedAt)} ms)`);

    driver = await Driver.start(home);
    // One unmeasured round each: the file cache, the app's first-start writes (the vault's
    // matrix list) and WebKit's caches are warm for every measured run.
    await timeNativeRead(host, root, options.tasks);
    await timeAppOpen(driver, root, options.tasks);

    const native: number[] = [];
    const app: AppRun[] = [];
    for (let round = 1; round <= options.repetitions; round += 1) {
      if (round % 2) {
        native.push(await timeNativeRead(host, root, options.tasks));
        app.push(await timeAppOpen(driver, root, options.tasks));
      } else {
        app.push(await timeAppOpen(driver, root, options.tasks));
        native.push(await timeNativeRead(host, root, options.tasks));
      }
      console.log(`round ${round}/${options.repetitions}: app ${ms(app[app.length - 1].openMs)} ms, native ${ms(native[native.length - 1])} ms`);
    }

    const openMedian = median(app.map((run) => run.openMs));
    const nativeMedian = median(native);
    const ratio = openMedian / nativeMedian;
    const row = (label: string, values: number[]) =>
      console.log(`${label.padEnd(40)}${values.map(ms).join(" ")}  median ${ms(median(values))}`);
    console.log(`open a vault of ${options.tasks} tasks, ${options.repetitions} runs each (ms)`);
    row("  app, page start to painted board:", app.map((run) => run.openMs));
    row("  native read (command host):", native);
    console.log(`  ratio: ${ratio.toFixed(2)}x (target <= ${TARGET_RATIO}x) ${ratio <= TARGET_RATIO ? "met" : "NOT MET"}`);
    console.log("  for reference, not in the ratio:");
    row("    page loaded (its load event):", app.map((run) => run.pageLoadMs));
    row("    board complete in the DOM:", app.map((run) => run.rowsMs));
    row("    launch to painted board:", app.map((run) => run.launchMs));
    row("    native read through the bridge:", app.map((run) => run.bridgeReadMs));
  } finally {
    await host?.stop();
    await driver?.stop();
    removeHome(home);
  }
}
