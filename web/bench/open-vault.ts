// Opening a task folder in the real app: the part of the time that the folder adds, against
// the bare parallel read and SHA-256 of the same files, in one run. Started by
// bench/open_vault.sh, which gives it a private X server and D-Bus session.
//
// For an empty folder and for generated folders of 5,000 and 20,000 tasks, each in the
// default vault folder of its own temporary HOME (so the app opens it by itself at start),
// the app is started several times through WebKitWebDriver; the page's own clock gives the
// time from the start of its navigation until every quadrant of the active matrix shows its
// count and its rows down to the bottom of its box (for the empty folder: the board with
// its empty-matrix guide), and one animation frame has passed since (so that frame has been
// painted). Between the app runs the floor of build/vault_io_bench reads and hashes the
// same files. The sizes take turns in each round; the folder part of a size is the median
// of the rounds' differences between its app time and the empty folder's.

import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { APP_BINARY, childrenOf, Driver, makeHome, removeHome, Session, waitFor, type AppHome } from "../e2e/harness";
import { generatedTasks, writeVault } from "./vault";

const COMMAND_HOST = resolve(process.env.PRIOMARK_COMMAND_HOST ?? join(APP_BINARY, "../command_host"));
const IO_BENCH = resolve(process.env.PRIOMARK_VAULT_IO_BENCH ?? join(APP_BINARY, "../vault_io_bench"));
const SIZES = [0, 5000, 20000] as const;
const TARGET_RATIO = 6;

interface Options {
  repetitions: number;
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
  // Whether a dialog lay over the board once it was painted (the welcome tour, say).
  dialogOpen: boolean;
  // The same native read once more, through the page's bridge, after the board was painted.
  bridgeReadMs: number;
}

function readOptions(argv: readonly string[]): Options {
  const [repetitions = "5"] = argv;
  const options = { repetitions: Number(repetitions) };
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

// Runs in the page: waits until the board is complete on screen, then for the next
// animation frame. Complete means the four quadrants' counts add up to `expected` and each
// quadrant has built its rows at least down to the bottom of its visible box (a long
// quadrant builds the rest as it is scrolled); with no tasks expected, the empty-matrix
// guide shows too (it comes once the start sequence has opened the folder). Animation frame callbacks run before a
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
    return total === expected && (expected > 0 || document.querySelector(".empty-guide-card") !== null);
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

// A start whose board was already complete when the page could first be watched gives no
// time for it: the driver answered late, as it now and then does. Such a start is made
// again, this many times in all at most.
const STARTS_PER_RUN = 3;

/**
 * Starts the app, times its board, lets `whileOpen` look at it, and quits it. A start
 * whose board could not be watched coming up is quit and made again.
 */
export async function timeAppOpen(
  driver: Driver,
  root: string,
  tasks: number,
  whileOpen?: (app: Session) => Promise<void>,
): Promise<AppRun> {
  for (let start = 1; ; start += 1) {
    const run = await timedStart(driver, root, tasks, whileOpen);
    if (run) return run;
    if (start === STARTS_PER_RUN) {
      throw new Error(`the board of ${tasks} tasks was complete before it could be watched, ${start} starts in a row`);
    }
    console.log(`${tasks} tasks: the board was complete before it could be watched; starting the app again`);
  }
}

/** One start of the app for `timeAppOpen`; none when its board came up before it was watched. */
async function timedStart(
  driver: Driver,
  root: string,
  tasks: number,
  whileOpen?: (app: Session) => Promise<void>,
): Promise<AppRun | null> {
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
    if (!watched.early) return null;
    const dialogOpen = await app.execute<boolean>(`return document.querySelector(".modal-layer") !== null;`);
    await whileOpen?.(app);
    const bridgeRead = await app.executeAsync<number | string>(BRIDGE_READ, [root, tasks]);
    if (typeof bridgeRead !== "number") throw new Error(`the read through the page's bridge ${bridgeRead}`);
    return {
      openMs: watched.painted,
      pageLoadMs: watched.loadEnd,
      rowsMs: watched.rowsAt,
      launchMs: watched.origin + watched.painted - asked,
      dialogOpen,
      bridgeReadMs: bridgeRead,
    };
  } finally {
    await app.quit();
  }
}

/** The median milliseconds of build/vault_io_bench's bare read and hash of the folder's files. */
function timeFloor(root: string): number {
  const out = execFileSync(IO_BENCH, ["--floor", root, "5"], { encoding: "utf8" }).trim();
  const value = Number(out);
  if (!Number.isFinite(value) || value <= 0) throw new Error(`vault_io_bench --floor printed "${out}"`);
  return value;
}

/** A temporary HOME whose default vault folder holds `tasks` generated tasks, with a driver. */
export async function vaultHome(tasks: number): Promise<{ home: AppHome; root: string; driver: Driver; done: () => Promise<void> }> {
  const home = makeHome();
  const host = CommandHost.start(home);
  let driver: Driver | undefined;
  try {
    // The folder the app opens at its first start, asked of the native side itself.
    const root = await host.value<string>("vault_default_root");
    const generatedAt = performance.now();
    writeVault(root, generatedTasks(tasks));
    console.log(`vault: ${tasks} open tasks in "${root}" (written in ${ms(performance.now() - generatedAt)} ms)`);
    driver = await Driver.start(home);
    const started = driver;
    return {
      home,
      root,
      driver,
      done: async () => {
        await started.stop();
        removeHome(home);
      },
    };
  } catch (error) {
    await driver?.stop();
    removeHome(home);
    throw error;
  } finally {
    await host.stop();
  }
}

const row = (label: string, values: readonly number[]) =>
  console.log(`${label.padEnd(40)}${values.map(ms).join(" ")}  median ${ms(median(values))}`);

interface SizeRuns {
  tasks: number;
  app: AppRun[];
  floor: number[];
}

function printRuns(runs: SizeRuns): void {
  console.log(`open a folder of ${runs.tasks} tasks, ${runs.app.length} runs (ms)`);
  row("  app, page start to painted board:", runs.app.map((run) => run.openMs));
  if (runs.tasks > 0) row("  read floor (parallel read + SHA-256):", runs.floor);
  row("  page loaded (its load event):", runs.app.map((run) => run.pageLoadMs));
  row("  board complete in the DOM:", runs.app.map((run) => run.rowsMs));
  row("  launch to painted board:", runs.app.map((run) => run.launchMs));
  row("  native read through the bridge:", runs.app.map((run) => run.bridgeReadMs));
}

export async function main(argv: readonly string[]): Promise<void> {
  const options = readOptions(argv);
  for (const binary of [APP_BINARY, COMMAND_HOST, IO_BENCH]) {
    if (!existsSync(binary)) throw new Error(`missing ${binary}: run scripts/build.sh first`);
  }
  const vaults: Awaited<ReturnType<typeof vaultHome>>[] = [];
  const measured: SizeRuns[] = SIZES.map((tasks) => ({ tasks, app: [], floor: [] }));
  try {
    for (const tasks of SIZES) vaults.push(await vaultHome(tasks));
    // One unmeasured round: the file cache, the app's first-start writes (the vault's
    // matrix list) and WebKit's caches are warm for every measured run. The empty folder's
    // first start opens the welcome tour, skipped there as a user would: it would otherwise
    // open at every start, and its first frame (a scrim over the window and a large soft
    // shadow) would be timed with the empty board but never with a folder of tasks.
    for (const [index, vault] of vaults.entries()) {
      await timeAppOpen(vault.driver, vault.root, SIZES[index], (app) => app.passWelcomeTour());
    }
    // The sizes take turns within each round, so the runs a folder part is taken from meet
    // the machine in the same state: how long the window takes to come up swings by
    // hundreds of milliseconds between stretches of a run, on every size alike.
    for (let round = 1; round <= options.repetitions; round += 1) {
      for (const [index, vault] of vaults.entries()) {
        const runs = measured[index];
        const run = await timeAppOpen(vault.driver, vault.root, runs.tasks);
        if (run.dialogOpen) throw new Error(`a dialog lay over the board of ${runs.tasks} tasks in a measured run`);
        runs.app.push(run);
        if (runs.tasks > 0) runs.floor.push(timeFloor(vault.root));
        const floorText = runs.tasks > 0 ? `, floor ${runs.floor[runs.floor.length - 1].toFixed(1)} ms` : "";
        console.log(`${runs.tasks} tasks, round ${round}/${options.repetitions}: app ${ms(runs.app[runs.app.length - 1].openMs)} ms${floorText}`);
      }
    }
  } finally {
    for (const vault of vaults) await vault.done();
  }
  for (const runs of measured) printRuns(runs);

  const empty = measured[0].app.map((run) => run.openMs);
  console.log(`summary (medians, ms): empty folder ${ms(median(empty))}`);
  const ratios: string[] = [];
  for (const runs of measured.slice(1)) {
    const openMs = median(runs.app.map((run) => run.openMs));
    // The folder part: the median of the rounds' differences to the empty folder's run.
    const folderMs = median(runs.app.map((run, round) => run.openMs - empty[round]));
    const floorMs = median(runs.floor);
    const ratio = folderMs / floorMs;
    console.log(
      `  ${runs.tasks} tasks: app ${ms(openMs)}, folder part ${ms(folderMs)}, read floor ${floorMs.toFixed(1)}, ` +
        `${ratio.toFixed(2)}x (target <= ${TARGET_RATIO}x) ${ratio <= TARGET_RATIO ? "met" : "NOT MET"}`,
    );
    ratios.push(`${ratio.toFixed(2)}x`);
  }
  console.log(`open-vault: folder part ${ratios[0]} the read floor at ${SIZES[1]} tasks, ${ratios[1]} at ${SIZES[2]} tasks`);
}
