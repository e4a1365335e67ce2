// What every vault kind must do, as runnable cases. Each case opens a fresh, empty vault
// folder through the operations under test, and acts as another program would through
// `outside` (editing, deleting, placing files). The same cases run against every adapter,
// under Vitest and inside a browser page.

import { buildTask, type Task, type TaskInput } from "../../core";
import { canonicalTaskPath, LAYOUT_FOLDERS, VAULT_PATHS } from "../naming";
import type { VaultOperations } from "../operations";
import type { VaultListing } from "../storeRules";
import { serializeTaskFile } from "../taskFile";
import { check } from "./check";

/** The vault folder as another program sees it; paths are vault-relative. */
export interface OutsideFiles {
  /** Writes a file, creating its folders. */
  write(path: string, content: string | Uint8Array): Promise<void>;
  /** The file's bytes, or none when there is no such file. */
  read(path: string): Promise<Uint8Array | null>;
  remove(path: string): Promise<void>;
  makeFolder(path: string): Promise<void>;
  folderExists(path: string): Promise<boolean>;
  /** Names of the files directly in a folder, sorted; empty when the folder is missing. */
  list(folder: string): Promise<string[]>;
}

export interface VaultHarness<Root = unknown> {
  // The options type differs per adapter; the harness knows which options open its folder.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  operations: VaultOperations<Root, any>;
  openOptions: unknown;
  outside: OutsideFiles;
  dispose?(): Promise<void>;
}

export interface ContractCase {
  name: string;
  run(harness: VaultHarness): Promise<void>;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
const clock = () => new Date("2024-05-01T09:30:00.000Z");
const CREATED = "2024-05-01T09:30:00.000Z";
const TRASH_NAME = /--deleted-\d+(?:-\d+)?\.md$/;
const COPY_NAME = /\.conflict-\d+(?:-\d+)?\.md$/;

function folderOf(path: string): string {
  return path.slice(0, path.lastIndexOf("/"));
}

function nameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

async function textAt(harness: VaultHarness, path: string): Promise<string | null> {
  const bytes = await harness.outside.read(path);
  return bytes === null ? null : decoder.decode(bytes);
}

async function copiesBeside(harness: VaultHarness, path: string): Promise<string[]> {
  const names = await harness.outside.list(folderOf(path));
  return names.filter((name) => COPY_NAME.test(name)).map((name) => `${folderOf(path)}/${name}`);
}

async function open(harness: VaultHarness) {
  const outcome = await harness.operations.openVault(harness.openOptions);
  return { root: outcome.root, listing: { tasks: outcome.tasks, errors: outcome.errors } as VaultListing };
}

/** A task file written by another program, and the record it stands for. */
function fileOf(fields: TaskInput): { task: Task; path: string; text: string } {
  const task = buildTask({ createdAt: CREATED, updatedAt: CREATED, ...fields }, clock);
  return { task, path: canonicalTaskPath(task, clock), text: serializeTaskFile(task) };
}

async function create(harness: VaultHarness, root: unknown, listing: VaultListing, fields: TaskInput) {
  const result = await harness.operations.createTask(root, { createdAt: CREATED, ...fields }, clock, listing);
  const task = result.tasks.find((candidate) => candidate.id === result.task.id);
  check.ok(task, "the created task is listed");
  return { result, task: task as Task, listing: { tasks: result.tasks, errors: result.errors } };
}

function listed(listing: VaultListing, id: string): Task {
  const task = listing.tasks.find((candidate) => candidate.id === id);
  check.ok(task, `task ${id} is listed`);
  return task as Task;
}

export const VAULT_CONTRACT: readonly ContractCase[] = [
  {
    name: "opening an empty folder creates the layout and lists nothing",
    async run(h) {
      const { listing } = await open(h);
      check.equal(listing, { tasks: [], errors: [] }, "listing");
      for (const folder of LAYOUT_FOLDERS) check.ok(await h.outside.folderExists(folder), `${folder} exists`);
    },
  },
  {
    name: "a created task is written at its canonical path and read back the same",
    async run(h) {
      const { root, listing } = await open(h);
      const { result, task } = await create(h, root, listing, { title: "Call Mom: today", quadrant: 1, tags: ["a"] });
      check.equal(result.changedIds, [result.task.id], "changed ids");
      check.equal(result.errors, [], "errors");
      check.equal(task.path, canonicalTaskPath(result.task, clock), "path");
      check.equal(await textAt(h, task.path), serializeTaskFile(result.task), "file text");
      check.match(task.contentHash ?? "", /^[0-9a-f]{64}$/, "content hash");
      const again = await open(h);
      const read = listed(again.listing, task.id);
      check.equal(read.contentHash, task.contentHash, "hash of the re-read file");
      check.equal([read.title, read.quadrant, read.tags], ["Call Mom: today", 1, ["a"]], "fields");
    },
  },
  {
    name: "a renamed task moves to its new path",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Old name" });
      const renamed = { ...made.task, title: "New name" };
      const result = await h.operations.writeTask(root, renamed, made.listing);
      const moved = listed(result, made.task.id);
      check.equal([result.mutationApplied, result.changedIds, result.errors], [true, [made.task.id], []], "result");
      check.equal(moved.path, canonicalTaskPath(renamed, clock), "new path");
      check.equal(await h.outside.read(made.task.path), null, "old file");
      check.equal(await textAt(h, moved.path), serializeTaskFile(renamed, renamed.frontmatter), "new file");
    },
  },
  {
    name: "an outside edit is kept as a conflict copy before the app's version is saved",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Edited twice" });
      const outsideText = serializeTaskFile({ ...made.task, quadrant: 1 });
      await h.outside.write(made.task.path, outsideText);
      const result = await h.operations.writeTask(root, { ...made.task, notes: "app notes" }, made.listing);
      const copies = await copiesBeside(h, made.task.path);
      check.equal(copies.length, 1, "one conflict copy");
      check.equal(await textAt(h, copies[0]), outsideText, "copy text");
      check.equal(
        result.errors,
        [
          `External change detected for ${made.task.path}. Preserved the external version at ${copies[0]}. Saved the app version at ${made.task.path}.`,
        ],
        "errors",
      );
      check.equal(listed(result, made.task.id).notes, "app notes", "the re-read task");
      const entries = await h.operations.listConflictCopies(root);
      check.equal(
        entries.map((entry) => [entry.path, entry.live?.id, entry.differences]),
        [[copies[0], made.task.id, ["quadrant", "notes"]]],
        "conflict entries",
      );
    },
  },
  {
    name: "a change to a file deleted outside is not saved",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Gone" });
      await h.outside.remove(made.task.path);
      const result = await h.operations.writeTask(root, { ...made.task, quadrant: 2 }, made.listing);
      check.equal([result.mutationApplied, result.changedIds], [false, []], "result");
      check.equal(result.errors, ['"Gone" was deleted outside the app, so this change was not saved.'], "errors");
      check.equal(result.tasks, [], "tasks");
      check.equal(await h.outside.read(made.task.path), null, "no file");
    },
  },
  {
    name: "a move onto another file keeps that file as a displaced copy",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Before" });
      const renamed = { ...made.task, title: "After" };
      const target = canonicalTaskPath(renamed, clock);
      await h.outside.write(target, "someone else's file\n");
      const result = await h.operations.writeTask(root, renamed, made.listing);
      const copies = await copiesBeside(h, target);
      check.equal(copies.length, 1, "one displaced copy");
      check.equal(await textAt(h, copies[0]), "someone else's file\n", "copy text");
      check.equal(
        result.errors,
        [`Another file was already at ${target}. Preserved it at ${copies[0]} before saving there.`],
        "errors",
      );
      check.equal(await h.outside.read(made.task.path), null, "old file removed");
    },
  },
  {
    name: "a new task never overwrites a file the app has not read",
    async run(h) {
      const { root, listing } = await open(h);
      const fields = { id: "fixed-id", title: "Taken place" };
      const { path } = fileOf(fields);
      await h.outside.write(path, "hand-written notes\n");
      const result = await h.operations.createTask(root, { ...fields, createdAt: CREATED }, clock, listing);
      const copies = await copiesBeside(h, path);
      check.equal(copies.length, 1, "one displaced copy");
      check.equal(await textAt(h, copies[0]), "hand-written notes\n", "copy text");
      check.equal(
        result.errors,
        [`Another file was already at ${path}. Preserved it at ${copies[0]} before saving there.`],
        "errors",
      );
    },
  },
  {
    name: "a batch of writes stops at the first failure and reports it",
    async run(h) {
      const { root, listing } = await open(h);
      let current = listing;
      const made: Task[] = [];
      for (const title of ["One", "Two", "Three"]) {
        const step = await create(h, root, current, { title });
        made.push(step.task);
        current = step.listing;
      }
      const renamed = made.map((task) => ({ ...task, title: `${task.title} moved` }));
      await h.outside.makeFolder(canonicalTaskPath(renamed[1], clock));
      const result = await h.operations.writeTasks(root, renamed, current);
      check.equal(result.mutationApplied, false, "not applied");
      const last = result.errors[result.errors.length - 1] ?? "";
      check.ok(last.startsWith(`Task reorder stopped while writing ${made[1].path}: `), `stop line: ${last}`);
      check.equal(listed(result, made[0].id).path, canonicalTaskPath(renamed[0], clock), "first written");
      check.equal(listed(result, made[2].id).path, made[2].path, "third untouched");
    },
  },
  {
    name: "a trashed task can be restored byte for byte",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Round trip" });
      const bytes = await h.outside.read(made.task.path);
      const trashed = await h.operations.trashTask(root, made.task);
      check.equal([trashed.tasks, trashed.changedIds], [[], [made.task.id]], "trashed");
      check.equal(await h.outside.read(made.task.path), null, "file gone");
      const entries = await h.operations.listTrash(root);
      check.equal(entries.length, 1, "one trash entry");
      check.match(entries[0].name, TRASH_NAME, "trash name");
      check.ok(entries[0].name.startsWith(nameOf(made.task.path).replace(/\.md$/, "")), "trash name stem");
      check.equal(entries[0].task?.id, made.task.id, "entry task");
      check.ok(entries[0].deletedAt !== "", "deletion time");
      const restored = await h.operations.restoreFromTrash(root, entries[0]);
      check.equal([restored.mutationApplied, restored.changedIds], [true, [made.task.id]], "restored");
      check.equal(await h.outside.read(made.task.path), bytes, "bytes back");
      check.equal(await h.operations.listTrash(root), [], "trash empty");
    },
  },
  {
    name: "a restore is refused while the task is live again",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Twice" });
      const bytes = (await h.outside.read(made.task.path)) as Uint8Array;
      await h.operations.trashTask(root, made.task);
      await h.outside.write(made.task.path, bytes);
      const [entry] = await h.operations.listTrash(root);
      await check.rejects(
        h.operations.restoreFromTrash(root, entry),
        "“Twice” is already in your tasks.",
        "restore refusal",
      );
      check.equal((await h.operations.listTrash(root)).length, 1, "entry kept");
    },
  },
  {
    name: "keeping a conflict copy makes it the task's version and trashes the copy",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Keep me" });
      await h.outside.write(made.task.path, serializeTaskFile({ ...made.task, quadrant: 1 }));
      await h.operations.writeTask(root, { ...made.task, quadrant: 3 }, made.listing);
      const [entry] = await h.operations.listConflictCopies(root);
      const kept = await h.operations.keepConflictCopy(root, entry);
      check.equal([kept.mutationApplied, kept.changedIds, kept.errors], [true, [made.task.id], []], "result");
      check.equal(listed(kept, made.task.id).quadrant, 1, "the copy's version");
      check.equal(await h.operations.listConflictCopies(root), [], "no copies left");
      check.ok((await h.operations.listTrash(root)).some((trash) => trash.task?.id === made.task.id), "copy in the trash");
    },
  },
  {
    name: "keeping a copy whose task is gone writes its text unchanged",
    async run(h) {
      const { root } = await open(h);
      const { task, path, text } = fileOf({ id: "lost-task", title: "Lost", notes: "kept as written" });
      const copyPath = `${VAULT_PATHS.active}/lost.conflict-1714555800000.md`;
      const copyText = `${text}\n<!-- trailing line the writer would not write -->\n`;
      await h.outside.write(copyPath, copyText);
      const [entry] = await h.operations.listConflictCopies(root);
      check.equal([entry.path, entry.live, entry.task?.id], [copyPath, null, task.id], "entry");
      const kept = await h.operations.keepConflictCopy(root, entry);
      check.equal(await textAt(h, path), copyText, "text at the canonical path");
      check.equal(await h.outside.read(copyPath), null, "copy moved away");
      check.equal(listed(kept, task.id).title, "Lost", "listed");
    },
  },
  {
    name: "a discarded conflict copy goes to the trash",
    async run(h) {
      const { root } = await open(h);
      const copyPath = `${VAULT_PATHS.active}/x.conflict-1714555800000.md`;
      await h.outside.write(copyPath, fileOf({ id: "x", title: "X" }).text);
      const [entry] = await h.operations.listConflictCopies(root);
      await h.operations.discardConflictCopy(root, entry);
      check.equal(await h.outside.read(copyPath), null, "copy gone");
      check.equal((await h.operations.listTrash(root)).length, 1, "in the trash");
    },
  },
  {
    name: "the matrix list is read, written and recognised when unreadable",
    async run(h) {
      const { root } = await open(h);
      check.equal(await h.operations.readMatrices(root), { matrices: null, unreadable: false }, "missing");
      const entries = [{ id: "work", name: "Work", template: "work", createdAt: "" }];
      await h.operations.writeMatrices(root, entries);
      await h.operations.writeMatrices(root, entries);
      check.equal(await h.operations.readMatrices(root), { matrices: entries, unreadable: false }, "written");
      check.equal(await h.outside.list(VAULT_PATHS.metadata), ["matrices.json"], "no copies of the list");
      await h.outside.write(VAULT_PATHS.matrices, "not json");
      check.equal(await h.operations.readMatrices(root), { matrices: null, unreadable: true }, "unreadable");
    },
  },
  {
    name: "undo and redo of a creation trash the file and write it back",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Undo me" });
      const changes = [{ id: made.task.id, before: null, after: made.task }];
      const undone = await h.operations.applyHistoryToVault(root, changes, "undo");
      check.equal([undone.tasks, undone.errors], [[], []], "undone");
      check.equal(await h.outside.read(made.task.path), null, "file trashed");
      const redone = await h.operations.applyHistoryToVault(root, undone.changes, "redo");
      check.equal(listed(redone, made.task.id).path, made.task.path, "written back");
      check.equal(redone.changes[0].after?.contentHash, listed(redone, made.task.id).contentHash, "refreshed change");
    },
  },
  {
    name: "an undo over an outside edit keeps the edit as a conflict copy",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Edit me" });
      const edited = await h.operations.writeTask(root, { ...made.task, quadrant: 2 }, made.listing);
      const after = listed(edited, made.task.id);
      await h.outside.write(after.path, serializeTaskFile({ ...after, quadrant: 1 }));
      const undone = await h.operations.applyHistoryToVault(root, [{ id: after.id, before: made.task, after }], "undo");
      const copies = await copiesBeside(h, after.path);
      check.equal(copies.length, 1, "conflict copy");
      check.ok(undone.errors.some((line) => line.startsWith(`External change detected for ${after.path}.`)), "message");
      check.equal(listed(undone, made.task.id).quadrant, made.task.quadrant, "the undone state");
    },
  },
  {
    name: "files that are not readable tasks are reported and left alone",
    async run(h) {
      const { root } = await open(h);
      const deep = fileOf({ id: "deep", title: "Deep" });
      const files: Record<string, string | Uint8Array> = {
        "Tasks/deep/a/b/c.md": deep.text,
        "Tasks/active/bad.md": "# no frontmatter\n",
        "Tasks/notes/.hidden.md": fileOf({ id: "hidden" }).text,
        "Tasks/active/x.conflict-1714555800000.md": fileOf({ id: "copy" }).text,
        "Tasks/active/latin1.md": new Uint8Array([...encoder.encode("---\nid: l\n---\n# caf"), 0xe9, 0x0a]),
        "Tasks/active/big.md": `${deep.text}${"x".repeat(1_048_577)}`,
        "Tasks/active/notes.txt": "not markdown",
      };
      for (const [path, content] of Object.entries(files)) await h.outside.write(path, content);
      const { listing } = await open(h);
      check.equal(listing.tasks.map((task) => [task.id, task.path]), [["deep", "Tasks/deep/a/b/c.md"]], "tasks");
      check.equal(
        [...listing.errors].sort(),
        [
          "Tasks/active/bad.md: Task file is missing YAML frontmatter.",
          "Tasks/active/big.md: Task file is larger than 1 MB, so the app leaves it unchanged.",
          "Tasks/active/latin1.md: Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.",
        ],
        "errors",
      );
      for (const [path, content] of Object.entries(files)) {
        const expected = typeof content === "string" ? encoder.encode(content) : content;
        check.equal(await h.outside.read(path), expected, `${path} unchanged`);
      }
      void root;
    },
  },
  {
    name: "a file left with merge-conflict markers is reported, never written over, and read again once resolved",
    async run(h) {
      const { root, listing } = await open(h);
      const made = await create(h, root, listing, { title: "Pulled", quadrant: 2 });
      const path = made.task.path;
      const conflicted = (await textAt(h, path))!.replace(
        "quadrant: 2\n",
        "<<<<<<< HEAD\nquadrant: 2\n=======\nquadrant: 1\n>>>>>>> origin/main\n",
      );
      await h.outside.write(path, conflicted);
      const sentence = `${path}: Task file holds unresolved merge-conflict markers, so the app leaves it unchanged. Resolve the conflict in the file to open it.`;
      const reread = await open(h);
      check.equal([reread.listing.tasks, reread.listing.errors], [[], [sentence]], "listed as unreadable");
      // The page still holds the task as it was before the pull: an edit, a move to done
      // and an undo of the creation's edit are all refused with the same sentence.
      const attempts: [string, () => Promise<unknown>][] = [
        ["edit", () => h.operations.writeTask(root, { ...made.task, notes: "app notes" }, made.listing)],
        ["complete", () => h.operations.writeTask(root, { ...made.task, completed: true, status: "completed" }, made.listing)],
      ];
      for (const [name, attempt] of attempts) {
        const refusal = await attempt().then(() => "written", (error: unknown) => (error instanceof Error ? error.message : String(error)));
        check.equal(refusal, sentence, `${name} refused`);
      }
      const undo = await h.operations.applyHistoryToVault(root, [{ id: made.task.id, before: { ...made.task, quadrant: 3 }, after: made.task }], "undo");
      check.equal(undo.errors.at(-1), `Could not restore ${made.task.path}: ${sentence} The other tasks were restored.`, "undo refused");
      check.equal(await textAt(h, path), conflicted, "the file as git left it");
      check.equal(await copiesBeside(h, path), [], "no copies");
      const resolved = conflicted.replace("<<<<<<< HEAD\nquadrant: 2\n=======\n", "").replace(">>>>>>> origin/main\n", "");
      await h.outside.write(path, resolved);
      const again = await open(h);
      check.equal(again.listing.tasks.map((task) => [task.id, task.quadrant]), [[made.task.id, 1]], "read again once resolved");
      check.equal(again.listing.errors, [], "no errors");
    },
  },
  {
    name: "a second file of one task is reported and both stay as they are",
    async run(h) {
      const { path, text } = fileOf({ id: "twin", title: "Twin" });
      const other = `${VAULT_PATHS.archive}/twin-copy.md`;
      await h.outside.write(path, text);
      await h.outside.write(other, text);
      const { listing } = await open(h);
      check.equal(listing.tasks.map((task) => task.path), [path], "shown copy");
      check.equal(
        listing.errors,
        [
          `${other}: This is a second copy of a task already shown from ${path}. The app leaves both files unchanged. Keep one and delete the other.`,
        ],
        "errors",
      );
      check.equal(await textAt(h, other), text, "second file unchanged");
    },
  },
  {
    name: "a byte order mark is kept in copies and not taken for an outside change",
    async run(h) {
      const { path, text } = fileOf({ id: "bom", title: "Marked" });
      const bytes = new Uint8Array([0xef, 0xbb, 0xbf, ...encoder.encode(text)]);
      await h.outside.write(path, bytes);
      const { root, listing } = await open(h);
      const task = listed(listing, "bom");
      const trashed = await h.operations.trashTask(root, task);
      check.equal(trashed.errors, [], "no errors");
      const [entry] = await h.operations.listTrash(root);
      await h.operations.restoreFromTrash(root, entry);
      check.equal(await h.outside.read(path), bytes, "bytes restored with the mark");
      const reread = await open(h);
      const written = await h.operations.writeTask(root, { ...listed(reread.listing, "bom"), quadrant: 1 }, reread.listing);
      check.equal(written.errors, [], "no conflict reported");
      check.equal(await copiesBeside(h, path), [], "no conflict copy");
    },
  },
  {
    name: "two files with one name trashed at once get two trash names",
    async run(h) {
      const first = fileOf({ id: "same-1", title: "Same" });
      const second = fileOf({ id: "same-2", title: "Same" });
      await h.outside.write("Tasks/active/same.md", first.text);
      await h.outside.write("Tasks/completed/same.md", second.text);
      const { root, listing } = await open(h);
      for (const task of listing.tasks) await h.operations.trashTask(root, task);
      const names = (await h.operations.listTrash(root)).map((entry) => entry.name);
      check.equal(names.length, 2, "two entries");
      check.ok(names[0] !== names[1], "distinct names");
      for (const name of names) check.match(name, /^same--deleted-\d+(?:-\d+)?\.md$/, "trash name");
    },
  },
];

export interface ContractOutcome {
  name: string;
  error: string;
}

/** Runs every case on a fresh harness, one after another; answers the failures. */
/** Every case in order, each on a fresh harness: the names of the cases run and the failures. */
export async function runVaultContract(
  makeHarness: () => Promise<VaultHarness>,
): Promise<{ ran: string[]; failures: ContractOutcome[] }> {
  const ran: string[] = [];
  const failures: ContractOutcome[] = [];
  for (const contractCase of VAULT_CONTRACT) {
    const harness = await makeHarness();
    ran.push(contractCase.name);
    try {
      await contractCase.run(harness);
    } catch (error) {
      failures.push({ name: contractCase.name, error: error instanceof Error ? error.stack || error.message : String(error) });
    } finally {
      await harness.dispose?.();
    }
  }
  return { ran, failures };
}
