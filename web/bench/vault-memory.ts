// The memory a task folder adds to the idle app: the proportional set size (PSS) of the
// app's process tree (the app and WebKit's helper processes) once the board is painted and
// the app has been left alone for a moment, on an empty folder and on a generated folder of
// 5,000 tasks, several starts each, alternating. Started by bench/vault_memory.sh. The last
// line gives the median of the rounds' differences (target: at most 40 MiB).

import { readdirSync, readFileSync } from "node:fs";
import { childrenOf, sleep, type Session } from "../e2e/harness";
import { timeAppOpen, vaultHome } from "./open-vault";

const TASKS = 5000;
const TARGET_MIB = 40;
// Long enough for the start sequence's late work (timers, the idle collector) to settle.
const IDLE_MS = 3000;

function pssKiB(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const match = /^Pss:\s+(\d+) kB/m.exec(rollup);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0; // the process ended while we looked
  }
}

/** PSS in MiB of the process tree under `pid`, in all and by process name. */
function treePssMiB(pid: number): { total: number; byName: Map<string, number> } {
  const byName = new Map<string, number>();
  let total = 0;
  const pending = [pid];
  while (pending.length > 0) {
    const next = pending.pop() as number;
    const mib = pssKiB(next) / 1024;
    total += mib;
    let name = String(next);
    try {
      name = readFileSync(`/proc/${next}/comm`, "utf8").trim();
    } catch {
      // gone meanwhile
    }
    byName.set(name, (byName.get(name) ?? 0) + mib);
    pending.push(...childrenOf(next));
  }
  return { total, byName };
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Starts the app on the folder, waits for the painted board and a moment more, and samples. */
async function idlePss(vault: Awaited<ReturnType<typeof vaultHome>>, tasks: number): Promise<number> {
  let sampled = 0;
  const run = await timeAppOpen(vault.driver, vault.root, tasks, async (app: Session) => {
    await sleep(IDLE_MS);
    const tree = treePssMiB(app.pid);
    sampled = tree.total;
    const parts = [...tree.byName].map(([name, mib]) => `${name} ${mib.toFixed(1)}`).join(", ");
    console.log(`  ${tasks} tasks: ${tree.total.toFixed(1)} MiB PSS (${parts})`);
  });
  if (run.dialogOpen) throw new Error(`a dialog lay over the board of ${tasks} tasks while it was sampled`);
  return sampled;
}

export async function main(argv: readonly string[]): Promise<void> {
  const repetitions = Number(argv[0] ?? "5");
  if (!Number.isInteger(repetitions) || repetitions < 1) throw new Error(`repetitions must be a whole number above 0`);
  if (!readdirSync("/proc/self").includes("smaps_rollup")) throw new Error("this system gives no /proc/<pid>/smaps_rollup");
  // The two folders alternate, so both meet the same sharing of pages with the other
  // programs of the machine (PSS divides a shared page among every process that maps it).
  const emptyVault = await vaultHome(0);
  const fullVault = await vaultHome(TASKS).catch(async (error) => {
    await emptyVault.done();
    throw error;
  });
  const emptyRuns: number[] = [];
  const fullRuns: number[] = [];
  try {
    // The empty folder's first start opens the welcome tour; it is skipped there, as a user
    // would, so the idle app is sampled on both folders with the board alone in the window.
    await timeAppOpen(emptyVault.driver, emptyVault.root, 0, (app) => app.passWelcomeTour());
    await timeAppOpen(fullVault.driver, fullVault.root, TASKS);
    for (let round = 1; round <= repetitions; round += 1) {
      console.log(`round ${round}/${repetitions}`);
      emptyRuns.push(await idlePss(emptyVault, 0));
      fullRuns.push(await idlePss(fullVault, TASKS));
    }
  } finally {
    await emptyVault.done();
    await fullVault.done();
  }
  const empty = median(emptyRuns);
  const full = median(fullRuns);
  // Each round's two starts are paired: the median of their differences rides out the
  // rounds in which other programs changed how many processes share the libraries' pages.
  const added = median(fullRuns.map((mib, round) => mib - emptyRuns[round]));
  console.log(`idle app, PSS of its process tree (medians): empty folder ${empty.toFixed(1)} MiB, ${TASKS} tasks ${full.toFixed(1)} MiB`);
  console.log(
    `vault-memory: a ${TASKS}-task folder adds ${added.toFixed(1)} MiB PSS to the idle app (target <= ${TARGET_MIB} MiB) ${added <= TARGET_MIB ? "met" : "NOT MET"}`,
  );
}
