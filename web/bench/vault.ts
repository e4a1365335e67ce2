// A generated vault for the benchmarks: task files written by the markdown store's own
// serializer at their canonical paths, so the app and the native read meet exactly the
// files a user's vault would hold. The same count and seed give the same files.

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { buildTask, DEFAULT_MATRIX_ID, type QuadrantId, type Task } from "../core";
import { canonicalTaskPath, LAYOUT_FOLDERS, serializeTaskFile } from "../markdown-store";

const WORDS = [
  "call", "review", "draft", "plan", "send", "book", "fix", "update", "order", "prepare",
  "invoice", "report", "garden", "budget", "meeting", "slides", "tickets", "dentist", "taxes", "backup",
];
const TAGS = ["home", "work", "errand", "family", "health", "money"];
const FIXED_NOW = new Date("2025-03-03T09:00:00.000Z");

/** A small deterministic generator (mulberry32), so every run writes the same vault. */
function randomFrom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function dayKey(base: Date, offsetDays: number): string {
  return new Date(base.getTime() + offsetDays * 86_400_000).toISOString().slice(0, 10);
}

/**
 * `count` open tasks of the default matrix, spread over the four quadrants, with the mix of
 * fields a used vault has: due dates (some with a time), tags, notes, high priority, a few
 * repeating tasks. Every one of them is a row on the board.
 */
export function generatedTasks(count: number, seed = 20250303): Task[] {
  const random = randomFrom(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
  const perQuadrant = new Map<number, number>();
  const tasks: Task[] = [];
  for (let index = 0; index < count; index += 1) {
    const quadrant = ((index % 4) + 1) as QuadrantId;
    const position = perQuadrant.get(quadrant) ?? 0;
    perQuadrant.set(quadrant, position + 1);
    const created = dayKey(FIXED_NOW, -Math.floor(random() * 400));
    const due = random() < 0.5 ? dayKey(FIXED_NOW, Math.floor(random() * 60) - 20) : "";
    tasks.push(
      buildTask(
        {
          id: `bench-${index.toString(36).padStart(5, "0")}-${Math.floor(random() * 0xffffff).toString(16)}`,
          title: `${pick(WORDS)} ${pick(WORDS)} ${index + 1}`,
          matrixId: DEFAULT_MATRIX_ID,
          quadrant,
          status: "active",
          position,
          priority: random() < 0.15 ? "high" : "normal",
          due,
          dueTime: due && random() < 0.3 ? `${String(8 + Math.floor(random() * 10)).padStart(2, "0")}:30` : "",
          recurrence: random() < 0.05 ? { frequency: pick(["daily", "weekly", "monthly"] as const), interval: 1 } : null,
          notes: random() < 0.3 ? `Notes for task ${index + 1}.\n\n- first point\n- second point` : "",
          tags: random() < 0.4 ? [pick(TAGS)] : [],
          createdAt: `${created}T08:15:00.000Z`,
          updatedAt: `${created}T08:15:00.000Z`,
        },
        () => FIXED_NOW,
      ),
    );
  }
  return tasks;
}

/** Writes the vault layout and the tasks' files under `root`; answers the files written. */
export function writeVault(root: string, tasks: readonly Task[]): number {
  for (const folder of LAYOUT_FOLDERS) mkdirSync(join(root, folder), { recursive: true });
  for (const task of tasks) {
    const file = join(root, canonicalTaskPath(task, () => FIXED_NOW));
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, serializeTaskFile(task));
  }
  return tasks.length;
}
