// The task folder as another program sees it: the files on disk, read with a YAML reader
// of its own rather than the app's, so the tests check what the app wrote, not what it
// would read back.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { parse } from "yaml";

export interface TaskFileOnDisk {
  /** Vault-relative, with "/" separators. */
  path: string;
  text: string;
  /** The frontmatter's keys in the order they were written. */
  keys: string[];
  frontmatter: Record<string, unknown>;
  /** Everything after the closing "---" line. */
  body: string;
}

// The 25 keys of a task file the app wrote fresh, in their order.
export const TASK_FILE_KEYS = [
  "schema_version",
  "id",
  "title",
  "matrix_id",
  "quadrant",
  "status",
  "completed",
  "position",
  "priority",
  "due",
  "due_time",
  "scheduled_start",
  "scheduled_end",
  "reminder_enabled",
  "reminder_at",
  "snoozed_until",
  "last_notified_at",
  "recurrence",
  "recurrence_last_completed_at",
  "created",
  "updated",
  "completed_at",
  "source",
  "tags",
  "ai",
];

function walk(root: string, folder: string, out: string[]): void {
  if (!existsSync(folder)) return;
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const full = join(folder, entry.name);
    if (entry.isDirectory()) walk(root, full, out);
    else if (entry.isFile()) out.push(relative(root, full).split(sep).join("/"));
  }
}

/** Every file under a folder of the vault, vault-relative, sorted. */
export function filesUnder(root: string, folder = ""): string[] {
  const out: string[] = [];
  walk(root, join(root, folder), out);
  return out.sort();
}

/** The task files: Markdown under Tasks and Archive that are not conflict copies. */
export function taskFilePaths(root: string): string[] {
  return [...filesUnder(root, "Tasks"), ...filesUnder(root, "Archive")].filter(
    (path) => path.endsWith(".md") && !path.includes(".conflict-"),
  );
}

export function readTaskFile(root: string, path: string): TaskFileOnDisk {
  const text = readFileSync(join(root, path), "utf8");
  const match = /^---\n([\s\S]*?)\n---\n([\s\S]*)$/.exec(text);
  if (!match) throw new Error(`${path} has no frontmatter block:\n${text}`);
  const frontmatter = parse(match[1]) as Record<string, unknown>;
  return { path, text, keys: Object.keys(frontmatter), frontmatter, body: match[2] };
}

/** The task files whose frontmatter title is the given one. */
export function tasksTitled(root: string, title: string): TaskFileOnDisk[] {
  return taskFilePaths(root)
    .map((path) => readTaskFile(root, path))
    .filter((file) => file.frontmatter.title === title);
}

/** The one task file of a task id, or undefined. */
export function taskFileOf(root: string, id: string): TaskFileOnDisk | undefined {
  const found = taskFilePaths(root)
    .map((path) => readTaskFile(root, path))
    .filter((file) => String(file.frontmatter.id) === id);
  if (found.length > 1) throw new Error(`two task files for ${id}: ${found.map((f) => f.path).join(", ")}`);
  return found[0];
}

// The file-name part a title gives: lower case, every run of other characters than ASCII
// letters and digits one "-", none at either end. Enough for the plain titles used here.
export function slugOf(title: string): string {
  return title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "");
}

/** Where a task file belongs, worked out from its own frontmatter. */
export function expectedPath(file: TaskFileOnDisk): string {
  const fm = file.frontmatter;
  const name = `${String(fm.created).slice(0, 10)}-${slugOf(String(fm.title))}--${String(fm.id).slice(0, 8)}.md`;
  if (fm.status === "archived") return `Archive/${name}`;
  if (fm.completed === true || fm.status === "completed") return `Tasks/completed/${String(fm.completed_at).slice(0, 7)}/${name}`;
  return `Tasks/active/${name}`;
}

export function modifiedMs(root: string, path: string): number {
  return statSync(join(root, path)).mtimeMs;
}
