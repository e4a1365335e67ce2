// A move between quadrants in a large vault, in the real app: a pointer drop of the first
// task of Do First onto the top of Schedule, which renumbers both columns. Started by
// bench/move.sh, which gives it a private X server and D-Bus session.
//
// For each vault size it times, over several drops:
// - drop to board: from the pointer's release (the event's own time stamp) to the first
//   animation frame whose page shows the final order of both columns, and which frame
//   after the release that was (1 = the first frame after the drop); and the script work:
//   from the release to the first task after its handling (the board's redraw included);
// - drop to last file: from the release to the modification time of the last of the
//   renumbered task files, once every one of them holds its new place;
// - one task write: one task file written through the page's bridge, as the app writes it;
// - bare writes: the same number of files as the drop renumbered, each written, flushed
//   (fsync) and renamed into place by this process, in a folder beside the vault.
// The figure printed last is the largest ratio of drop-to-last-file to the bare writes.

import { createHash } from "node:crypto";
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, statSync, writeSync } from "node:fs";
import { join } from "node:path";
import { APP_BINARY, Driver, makeHome, removeHome, Session, waitFor, type AppHome } from "../e2e/harness";
import { generatedTasks, writeVault } from "./vault";
import { canonicalTaskPath } from "../markdown-store";
import { existsSync } from "node:fs";

const TARGET_RATIO = 3;
const FIXED_NOW = new Date("2025-03-03T09:00:00.000Z");

interface Options {
  drops: number;
  sizes: number[];
}

function readOptions(argv: readonly string[]): Options {
  const [drops = "5", ...sizes] = argv;
  const options = { drops: Number(drops), sizes: (sizes.length > 0 ? sizes : ["300", "2000"]).map(Number) };
  for (const value of [options.drops, ...options.sizes]) {
    if (!Number.isInteger(value) || value < 1) throw new Error(`drops and sizes must be whole numbers above 0, not ${value}`);
  }
  return options;
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const ms = (value: number): string => value.toFixed(1);

// The task files by id, as the vault holds them now.
interface OnDisk {
  path: string;
  quadrant: number;
  position: number;
}

function readPlaces(root: string, paths: ReadonlyMap<string, string>): Map<string, OnDisk> {
  const places = new Map<string, OnDisk>();
  for (const [id, path] of paths) {
    const text = readFileSync(join(root, path), "utf8");
    const quadrant = Number(/^quadrant: (\d+)$/m.exec(text)?.[1]);
    const position = Number(/^position: (\d+)$/m.exec(text)?.[1]);
    places.set(id, { path, quadrant, position });
  }
  return places;
}

// Each quadrant's ids in board order, from the files.
function columnsOf(places: ReadonlyMap<string, OnDisk>): Map<number, string[]> {
  const columns = new Map<number, string[]>([1, 2, 3, 4].map((q) => [q, []]));
  const sorted = [...places].sort((a, b) => a[1].position - b[1].position || a[0].localeCompare(b[0]));
  for (const [id, place] of sorted) columns.get(place.quadrant)!.push(id);
  return columns;
}

// Runs in the page: waits for the next release of the pointer, then looks at every animation
// frame whether the two columns show the expected ids at their tops and the expected counts.
const WATCH_DROP = `
  const [expected, done] = arguments;
  const matches = () => Object.entries(expected).every(([quadrant, want]) => {
    const column = document.querySelector('.matrix-grid [data-quadrant="' + quadrant + '"]');
    if (!column || Number(column.querySelector(".task-count")?.textContent) !== want.count) return false;
    const ids = [...column.querySelectorAll("[data-task-id]")].slice(0, want.top.length).map((row) => row.getAttribute("data-task-id"));
    return ids.join(" ") === want.top.join(" ");
  });
  window.__benchDrop = new Promise((resolve) => {
    window.addEventListener("pointerup", (event) => {
      const releasedAt = event.timeStamp;
      // The first task after the release's own handling (the board's redraw included).
      let scriptMs = -1;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { scriptMs = performance.now() - releasedAt; };
      channel.port2.postMessage(null);
      let frame = 0;
      const look = () => {
        frame += 1;
        if (matches()) resolve({ frame, scriptMs, shownMs: performance.now() - releasedAt, releasedWall: performance.timeOrigin + releasedAt });
        else if (frame > 2000) resolve({ frame: -1, scriptMs, shownMs: -1, releasedWall: performance.timeOrigin + releasedAt });
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }, { capture: true, once: true });
  });
  done(null);`;

const DROP_RESULT = `const done = arguments[0]; window.__benchDrop.then(done);`;

// Runs in the page: one task file written through the bridge, timed by the page's clock.
const ONE_WRITE = `
  const [args, done] = arguments;
  const started = performance.now();
  window.__PRIOMARK_BRIDGE__.invoke("vault_write_text_file", args).then(
    () => done(performance.now() - started),
    (error) => done("failed: " + String(error)));`;

function bareWrites(folder: string, contents: readonly string[]): number {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const started = performance.now();
  contents.forEach((content, index) => {
    const temp = join(folder, `file-${index}.md.tmp`);
    const fd = openSync(temp, "w");
    writeSync(fd, content);
    fsyncSync(fd);
    closeSync(fd);
    renameSync(temp, join(folder, `file-${index}.md`));
  });
  const took = performance.now() - started;
  rmSync(folder, { recursive: true, force: true });
  return took;
}

async function rowCenter(app: Session, id: string): Promise<{ x: number; y: number; height: number }> {
  return app.execute(
    `const rect = document.querySelector('[data-task-id="' + arguments[0] + '"]').getBoundingClientRect();
     return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, height: rect.height };`,
    [id],
  );
}

interface DropRun {
  changed: number;
  frame: number;
  scriptMs: number;
  shownMs: number;
  lastFileMs: number;
  oneWriteMs: number;
  bareMs: number;
}

async function timeDrop(app: Session, root: string, paths: Map<string, string>, scratch: string): Promise<DropRun> {
  const before = readPlaces(root, paths);
  const columns = columnsOf(before);
  const [moved, ...restOfFirst] = columns.get(1)!;
  const second = columns.get(2)!;
  const expected = {
    1: { count: restOfFirst.length, top: restOfFirst.slice(0, 3) },
    2: { count: second.length + 1, top: [moved, ...second.slice(0, 2)] },
  };
  // The files whose place changes: both columns renumbered from 0.
  const changed = new Map<string, { quadrant: number; position: number }>();
  restOfFirst.forEach((id, position) => {
    if (before.get(id)!.position !== position) changed.set(id, { quadrant: 1, position });
  });
  [moved, ...second].forEach((id, position) => {
    const place = before.get(id)!;
    if (place.position !== position || place.quadrant !== 2) changed.set(id, { quadrant: 2, position });
  });

  await app.executeAsync(WATCH_DROP, [expected]);
  const from = await app.executeForElement(`return document.querySelector('[data-task-id="' + arguments[0] + '"] .task-title');`, [moved]);
  const target = await rowCenter(app, second[0]);
  await app.drag(from!, { x: target.x, y: Math.round(target.y - target.height / 4) });
  const drop = await app.executeAsync<{ frame: number; scriptMs: number; shownMs: number; releasedWall: number }>(DROP_RESULT);
  if (drop.frame < 0) throw new Error("the board never showed the final order");

  const written = await waitFor(
    "every renumbered file to hold its new place",
    () => {
      const now = readPlaces(root, new Map([...changed.keys()].map((id) => [id, paths.get(id)!])));
      for (const [id, want] of changed) {
        const place = now.get(id)!;
        if (place.quadrant !== want.quadrant || place.position !== want.position) return undefined;
      }
      return Math.max(...[...changed.keys()].map((id) => statSync(join(root, paths.get(id)!)).mtimeMs));
    },
    120_000,
  );

  // One task file written as the app writes it: its own text, guarded by its hash.
  const sample = paths.get(moved)!;
  const text = readFileSync(join(root, sample), "utf8");
  const hash = createHash("sha256").update(text).digest("hex");
  const oneWrite = await app.executeAsync<number | string>(ONE_WRITE, [
    { rootPath: root, relativePath: sample, content: text, previousPath: sample, expectedContentHash: hash },
  ]);
  if (typeof oneWrite !== "number") throw new Error(`the single write ${oneWrite}`);
  const contents = [...changed.keys()].map((id) => readFileSync(join(root, paths.get(id)!), "utf8"));
  return {
    changed: changed.size,
    frame: drop.frame,
    scriptMs: drop.scriptMs,
    shownMs: drop.shownMs,
    lastFileMs: written - drop.releasedWall,
    oneWriteMs: oneWrite,
    bareMs: bareWrites(scratch, contents),
  };
}

async function benchSize(tasks: number, drops: number): Promise<{ runs: DropRun[]; ratio: number }> {
  const home: AppHome = makeHome();
  let driver: Driver | undefined;
  let app: Session | undefined;
  try {
    driver = await Driver.start(home);
    app = await driver.launch();
    const root = String(((await app.invoke("vault_default_root")) as { value: unknown }).value);
    await app.end();
    app = undefined;
    const generated = generatedTasks(tasks);
    writeVault(root, generated);
    const paths = new Map(generated.map((task) => [task.id, canonicalTaskPath(task, () => FIXED_NOW)]));
    for (const path of paths.values()) if (!existsSync(join(root, path))) throw new Error(`missing ${path}`);
    app = await driver.launch();
    await waitFor(
      "the board",
      async () => (await app!.execute<number>(`return [...document.querySelectorAll(".task-count")].reduce((n, c) => n + Number(c.textContent), 0);`)) === tasks,
      120_000,
    );
    const scratch = join(home.root, "bare-writes");
    // One unmeasured drop warms the caches.
    await timeDrop(app, root, paths, scratch);
    const runs: DropRun[] = [];
    for (let round = 1; round <= drops; round += 1) {
      const run = await timeDrop(app, root, paths, scratch);
      runs.push(run);
      console.log(
        `  ${tasks} tasks, drop ${round}/${drops}: ${run.changed} files; board in frame ${run.frame} (${ms(run.shownMs)} ms, script ${ms(run.scriptMs)} ms), ` +
          `last file ${ms(run.lastFileMs)} ms; one task write ${ms(run.oneWriteMs)} ms; bare writes ${ms(run.bareMs)} ms`,
      );
    }
    return { runs, ratio: median(runs.map((r) => r.lastFileMs)) / median(runs.map((r) => r.bareMs)) };
  } finally {
    await app?.end();
    await driver?.stop();
    removeHome(home);
  }
}

export async function main(argv: readonly string[]): Promise<void> {
  const options = readOptions(argv);
  if (!existsSync(APP_BINARY)) throw new Error(`missing ${APP_BINARY}: run scripts/build.sh first`);
  const results: { tasks: number; runs: DropRun[]; ratio: number }[] = [];
  for (const tasks of options.sizes) {
    console.log(`vault of ${tasks} open tasks, ${options.drops} drops of the top task of Do First onto the top of Schedule`);
    results.push({ tasks, ...(await benchSize(tasks, options.drops)) });
  }
  console.log("medians (ms):");
  for (const { tasks, runs, ratio } of results) {
    const one = median(runs.map((r) => r.oneWriteMs));
    const shown = median(runs.map((r) => r.shownMs));
    const last = median(runs.map((r) => r.lastFileMs));
    console.log(
      `  ${tasks} tasks, ${median(runs.map((r) => r.changed))} files renumbered: one task write ${ms(one)}; ` +
        `drop to board ${ms(shown)} (${(shown / one).toFixed(2)} task writes, frame ${Math.max(...runs.map((r) => r.frame))} at worst, ` +
        `script work ${ms(median(runs.map((r) => r.scriptMs)))}); ` +
        `drop to last file ${ms(last)} (${(last / one).toFixed(1)} task writes); bare writes ${ms(median(runs.map((r) => r.bareMs)))}; ` +
        `ratio ${ratio.toFixed(2)}x`,
    );
  }
  const firstFrame = results.every(({ runs }) => runs.every((r) => r.frame === 1));
  const worst = Math.max(...results.map((r) => r.ratio));
  console.log(`new order in the first frame after every drop: ${firstFrame ? "yes" : "NO"}`);
  console.log(`writes against bare write+fsync+rename, worst size: ${worst.toFixed(2)}x (target <= ${TARGET_RATIO}x) ${worst <= TARGET_RATIO ? "met" : "NOT MET"}`);
}
