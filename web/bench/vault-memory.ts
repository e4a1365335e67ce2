// The memory a task folder adds to the idle app: the proportional set size (PSS) of the
// app's process tree (the app and WebKit's helper processes) once the board is painted and
// the app has been left alone for a moment, on an empty folder and on a generated folder of
// 5,000 tasks, several starts each. Started by bench/vault_memory.sh. The last line gives
// the difference of the medians (target: at most 40 MiB).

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

function treePssMiB(pid: number): number {
  let total = 0;
  const pending = [pid];
  while (pending.length > 0) {
    const next = pending.pop() as number;
    total += pssKiB(next);
    pending.push(...childrenOf(next));
  }
  return total / 1024;
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function idlePss(tasks: number, repetitions: number): Promise<number[]> {
  const vault = await vaultHome(tasks);
  try {
    const sampled: number[] = [];
    const sample = async (app: Session) => {
      await sleep(IDLE_MS);
      sampled.push(treePssMiB(app.pid));
    };
    await timeAppOpen(vault.driver, vault.root, tasks);
    for (let round = 1; round <= repetitions; round += 1) {
      await timeAppOpen(vault.driver, vault.root, tasks, sample);
      console.log(`${tasks} tasks, round ${round}/${repetitions}: ${sampled[sampled.length - 1].toFixed(1)} MiB PSS`);
    }
    return sampled;
  } finally {
    await vault.done();
  }
}

export async function main(argv: readonly string[]): Promise<void> {
  const repetitions = Number(argv[0] ?? "3");
  if (!Number.isInteger(repetitions) || repetitions < 1) throw new Error(`repetitions must be a whole number above 0`);
  if (!readdirSync("/proc/self").includes("smaps_rollup")) throw new Error("this system gives no /proc/<pid>/smaps_rollup");
  const empty = median(await idlePss(0, repetitions));
  const full = median(await idlePss(TASKS, repetitions));
  const added = full - empty;
  console.log(`idle app, PSS of its process tree (medians): empty folder ${empty.toFixed(1)} MiB, ${TASKS} tasks ${full.toFixed(1)} MiB`);
  console.log(
    `vault-memory: a ${TASKS}-task folder adds ${added.toFixed(1)} MiB PSS to the idle app (target <= ${TARGET_MIB} MiB) ${added <= TARGET_MIB ? "met" : "NOT MET"}`,
  );
}
