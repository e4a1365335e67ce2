// The vault operations every vault kind offers, and the file mechanics they are built on.
// An adapter supplies the mechanics for its kind of folder (native commands, a browser
// folder handle); `createVaultOperations` turns them into the operations with the rules
// shared by every kind, so that both adapters answer the same way.

import { buildTask, systemClock, type Clock, type KeyMap, type Task, type TaskInput } from "../core";
import { translate } from "../i18n/translate";
import {
  VAULT_PATHS,
  canonicalTaskPath,
  parseMatrixList,
  serializeMatrixList,
  trashDeletedAt,
  type MatrixEntry,
} from "./naming";
import {
  NOT_A_TASK,
  batchStoppedMessages,
  checkRestore,
  conflictEntry,
  failureText,
  mergeWriteResults,
  planHistoryWrites,
  refreshHistoryChanges,
  resolveDuplicates,
  restoreFailureMessages,
  sortTrashEntries,
  trashEntry,
  writeResultMessages,
  type ConflictEntry,
  type HistoryDirection,
  type TaskChange,
  type TaskWriteResult,
  type TrashEntry,
  type VaultListing,
  type WriteFailure,
  type WrittenItem,
} from "./storeRules";
import { parseTaskBody, parseTaskFile, serializeTaskFile } from "./taskFile";
import { sha256Hex } from "./sha256";

/** What a task operation answers: the new listing, and what it changed. */
export interface MutationResult extends VaultListing {
  /** Ids whose files were written. */
  changedIds?: string[];
  /** False when nothing was changed; absent counts as true. */
  mutationApplied?: boolean;
  noOp?: boolean;
}

export interface CreateTaskResult extends MutationResult {
  task: Task;
}

export interface HistoryResult extends VaultListing {
  /** The changes with the side just applied refreshed from the vault, for the next step. */
  changes: TaskChange[];
}

export interface MatrixRead {
  matrices: MatrixEntry[] | null;
  /** The file is there but is not a matrix list; matrix changes stay out of the folder. */
  unreadable: boolean;
}

export interface OpenOutcome<Root> extends VaultListing {
  root: Root;
  /** The vault layout did not exist and was created now. */
  recreated: boolean;
}

/**
 * The operations of a vault, the same for every kind. The controller runs each inside its
 * write queue and passes the last listing where one is asked for; failures are raised.
 */
export interface VaultOperations<Root, OpenOptions = void> {
  openVault(options: OpenOptions): Promise<OpenOutcome<Root>>;
  createTask(root: Root, fields: TaskInput, clock: Clock, listing: VaultListing | null): Promise<CreateTaskResult>;
  writeTask(root: Root, task: Task, listing: VaultListing | null): Promise<MutationResult>;
  writeTasks(root: Root, tasks: readonly Task[], listing: VaultListing | null): Promise<MutationResult>;
  trashTask(root: Root, task: Task): Promise<MutationResult>;
  listTrash(root: Root): Promise<TrashEntry[]>;
  restoreFromTrash(root: Root, entry: TrashEntry): Promise<MutationResult>;
  listConflictCopies(root: Root): Promise<ConflictEntry[]>;
  keepConflictCopy(root: Root, entry: ConflictEntry): Promise<MutationResult>;
  discardConflictCopy(root: Root, entry: ConflictEntry): Promise<void>;
  readMatrices(root: Root): Promise<MatrixRead>;
  writeMatrices(root: Root, entries: readonly MatrixEntry[]): Promise<void>;
  applyHistoryToVault(root: Root, changes: readonly TaskChange[], direction: HistoryDirection): Promise<HistoryResult>;
}

// ---------------------------------------------------------------------------------------
// File mechanics

/** One file as stored: its text, time and the SHA-256 of its exact bytes. */
export interface StoredFile {
  path: string;
  content: string;
  mtimeMs: number;
  contentHash: string;
  /**
   * The key map of the text's frontmatter when the storage read it with the file: the map
   * `parseFrontmatter` gives for that text, which is then not read again.
   */
  frontmatter?: KeyMap;
  /**
   * Set when the storage found the frontmatter to be exactly what the task-file writer
   * writes for `frontmatter`: `content` is then only the text after it.
   */
  bodyOnly?: boolean;
}

export interface StoredFiles {
  files: StoredFile[];
  /** One line per file that could not be read: "{path}: {message}". */
  errors: string[];
  /**
   * The files after `files`, in order, as they arrive, each part with the lines of its own
   * files that could not be read: a large folder comes in parts, so the first files are
   * parsed while the rest are still being read.
   */
  rest?: AsyncIterable<StoredPart>;
}

/** A part of a folder's read after the first. */
export interface StoredPart {
  files: StoredFile[];
  errors: string[];
}

/** A copy kept beside the task files or in the trash. */
export interface KeptFile {
  content: string;
  /** Why the file cannot be used as a task although it is listed (its bytes are not UTF-8). */
  error?: string;
}

export interface TextFileWrite {
  relativePath: string;
  content: string;
  /** Where the file was last read from when it may move; empty for none. */
  previousPath: string;
  /** The hash of the version last read; empty when there is none to protect. */
  expectedContentHash: string;
}

export interface TextFileWritten {
  written: boolean;
  conflictPath: string | null;
  displacedPath: string | null;
  contentHash: string;
  mtimeMs: number;
  /** Every conflict copy kept, when the mechanics can keep more than one; the first is `conflictPath`. */
  conflictPaths?: string[];
  /** The file whose content was checked, when the mechanics name it themselves. */
  protectedPath?: string;
}

/**
 * The file work of one vault folder, with the guarantees of the native store: writes keep
 * an outside change as a conflict copy and a file in the way as a displaced copy, and a
 * deleted file goes to the trash.
 */
export interface VaultFiles {
  /** Creates the layout where missing; answers whether the vault folder already existed. */
  ensureLayout(): Promise<boolean>;
  readTaskFiles(): Promise<StoredFiles>;
  writeTextFile(request: TextFileWrite): Promise<TextFileWritten>;
  /** Moves a task file (or a conflict copy) to the trash; a missing file is no failure. */
  deleteTaskFile(relativePath: string): Promise<void>;
  listConflictCopies(): Promise<(KeptFile & { path: string })[]>;
  listTrash(): Promise<(KeptFile & { name: string })[]>;
  removeTrashFile(name: string): Promise<void>;
  /** The matrix list's text, or none when there is no such file. */
  readMatrices(): Promise<string | null>;
}

export interface VaultOperationsSetup<Root, OpenOptions> {
  /** The file mechanics of a connected root. */
  files(root: Root): VaultFiles;
  /** Picks or takes the folder to open; a cancelled choice raises an `AbortError`. */
  chooseRoot(options: OpenOptions): Promise<Root>;
  /** The clock of canonical paths and parsing, where the operation is given none. */
  clock?: Clock;
}

// ---------------------------------------------------------------------------------------
// The operations

export function createVaultOperations<Root, OpenOptions = void>(
  setup: VaultOperationsSetup<Root, OpenOptions>,
): VaultOperations<Root, OpenOptions> {
  const defaultClock = setup.clock ?? systemClock;

  const readListing = (files: VaultFiles, clock: Clock = defaultClock) => readVaultListing(files, clock);

  function writeResult(
    request: TextFileWrite,
    title: string,
    written: TextFileWritten,
  ): TaskWriteResult {
    return {
      written: written.written !== false,
      taskTitle: title,
      protectedPath: written.protectedPath || request.previousPath || request.relativePath,
      canonicalPath: request.relativePath,
      conflictPath: written.conflictPath ?? "",
      conflictPaths: written.conflictPaths?.length ? [...written.conflictPaths] : undefined,
      displacedPath: written.displacedPath ?? "",
      contentHash: written.contentHash ?? "",
      mtimeMs: Number(written.mtimeMs) || 0,
    };
  }

  async function writeTaskFile(
    files: VaultFiles,
    task: Task,
    previousPath: string,
    expectedContentHash: string,
    clock: Clock = defaultClock,
  ): Promise<TaskWriteResult> {
    const request: TextFileWrite = {
      relativePath: canonicalTaskPath(task, clock),
      content: serializeTaskFile(task, task.frontmatter ?? {}),
      previousPath: previousPath ?? "",
      expectedContentHash: expectedContentHash ?? "",
    };
    return writeResult(request, task.title, await files.writeTextFile(request));
  }

  /** Writes a file's text exactly as it is, where nothing is expected to be. */
  async function writeUnchanged(files: VaultFiles, relativePath: string, content: string, title: string) {
    const request: TextFileWrite = { relativePath, content, previousPath: "", expectedContentHash: "" };
    return writeResult(request, title, await files.writeTextFile(request));
  }

  async function settle(files: VaultFiles, listing: VaultListing | null, items: readonly WrittenItem[]) {
    const merged = mergeWriteResults(listing, items);
    return merged.reread ? readListing(files) : { tasks: merged.tasks, errors: merged.errors };
  }

  function liveHash(task: Task): string {
    return task.contentHash ?? "";
  }

  return {
    async openVault(options) {
      const root = await setup.chooseRoot(options);
      const files = setup.files(root);
      const existed = await files.ensureLayout();
      const listing = await readListing(files);
      return { root, ...listing, recreated: !existed };
    },

    async createTask(root, fields, clock, listing) {
      const files = setup.files(root);
      const task = buildTask(fields, clock);
      const result = await writeTaskFile(files, task, "", "", clock);
      const settled = await settle(files, listing, [{ task, writeResult: result }]);
      return {
        task,
        tasks: settled.tasks,
        errors: writeResultMessages(settled.errors, [result]),
        changedIds: [task.id],
      };
    },

    async writeTask(root, task, listing) {
      const files = setup.files(root);
      const result = await writeTaskFile(files, task, task.path, liveHash(task));
      const settled = await settle(files, listing, [{ task, writeResult: result }]);
      return {
        tasks: settled.tasks,
        errors: writeResultMessages(settled.errors, [result]),
        mutationApplied: result.written,
        changedIds: result.written ? [task.id] : [],
      };
    },

    async writeTasks(root, tasks, listing) {
      const files = setup.files(root);
      const items: WrittenItem[] = [];
      for (const task of tasks) {
        try {
          items.push({ task, writeResult: await writeTaskFile(files, task, task.path, liveHash(task)) });
        } catch (error) {
          const fresh = await readListing(files);
          const results = items.map((item) => item.writeResult);
          return {
            tasks: fresh.tasks,
            errors: batchStoppedMessages(fresh.errors, results, task, error),
            mutationApplied: false,
            changedIds: [],
          };
        }
      }
      const settled = await settle(files, listing, items);
      const written = items.filter((item) => item.writeResult.written);
      return {
        tasks: settled.tasks,
        errors: writeResultMessages(
          settled.errors,
          items.map((item) => item.writeResult),
        ),
        mutationApplied: written.length > 0,
        changedIds: written.map((item) => item.task.id),
      };
    },

    async trashTask(root, task) {
      const files = setup.files(root);
      if (task.path) await files.deleteTaskFile(task.path);
      const listing = await readListing(files);
      return { ...listing, changedIds: [task.id] };
    },

    async listTrash(root) {
      const kept = await setup.files(root).listTrash();
      return sortTrashEntries(
        kept.map((file) =>
          file.error
            ? { name: file.name, content: file.content, deletedAt: trashDeletedAt(file.name), task: null, error: file.error }
            : trashEntry(file.name, file.content),
        ),
      );
    },

    async restoreFromTrash(root, entry) {
      const files = setup.files(root);
      const fresh = await readListing(files);
      const check = checkRestore(entry, fresh.tasks, defaultClock);
      if ("error" in check) throw new Error(check.error);
      const task = entry.task as Task;
      const result = await writeUnchanged(files, check.relativePath, entry.content, task.title);
      await files.removeTrashFile(entry.name);
      const listing = await readListing(files);
      return {
        tasks: listing.tasks,
        errors: writeResultMessages(listing.errors, [result]),
        changedIds: [task.id],
        mutationApplied: true,
      };
    },

    async listConflictCopies(root) {
      const files = setup.files(root);
      const [copies, fresh] = await Promise.all([files.listConflictCopies(), readListing(files)]);
      return copies.map((copy) =>
        copy.error
          ? { path: copy.path, content: copy.content, task: null, live: null, error: copy.error, differences: [] }
          : conflictEntry(copy.path, copy.content, fresh.tasks),
      );
    },

    async keepConflictCopy(root, entry) {
      const copy = entry.task;
      if (!copy) throw new Error(entry.error || translate("common.notATask"));
      const files = setup.files(root);
      const fresh = await readListing(files);
      const live = fresh.tasks.find((task) => task.id === copy.id);
      let result: TaskWriteResult;
      if (live) {
        const record: Task = { ...copy, path: live.path, contentHash: liveHash(live) };
        result = await writeTaskFile(files, record, live.path, liveHash(live));
      } else {
        const check = checkRestore(entry, fresh.tasks, defaultClock);
        if ("error" in check) throw new Error(check.error);
        result = await writeUnchanged(files, check.relativePath, entry.content, copy.title);
      }
      await files.deleteTaskFile(entry.path);
      const listing = await readListing(files);
      return {
        tasks: listing.tasks,
        errors: writeResultMessages(listing.errors, [result]),
        changedIds: [copy.id],
        mutationApplied: true,
      };
    },

    async discardConflictCopy(root, entry) {
      await setup.files(root).deleteTaskFile(entry.path);
    },

    async readMatrices(root) {
      const text = await setup.files(root).readMatrices();
      if (text === null) return { matrices: null, unreadable: false };
      const matrices = parseMatrixList(text);
      return matrices ? { matrices, unreadable: false } : { matrices: null, unreadable: true };
    },

    async writeMatrices(root, entries) {
      await setup.files(root).writeTextFile({
        relativePath: VAULT_PATHS.matrices,
        content: serializeMatrixList(entries),
        previousPath: "",
        expectedContentHash: "",
      });
    },

    async applyHistoryToVault(root, changes, direction) {
      const files = setup.files(root);
      const fresh = await readListing(files);
      const plan = planHistoryWrites(fresh.tasks, changes, direction, defaultClock);
      for (const removal of plan.removals) {
        if (removal.path) await files.deleteTaskFile(removal.path);
      }
      const results: TaskWriteResult[] = [];
      const failures: WriteFailure[] = [];
      const broughtBack: Task[] = [];
      for (const item of plan.writes) {
        try {
          const result = await writeTaskFile(files, item.task, item.previousTask?.path ?? "", item.expectedContentHash);
          results.push(result);
          if (result.written && !item.previousTask && item.expectedContentHash === "") broughtBack.push(item.task);
        } catch (error) {
          failures.push({ task: item.task, error });
        }
      }
      await takeOutOfTrash(files, broughtBack);
      const listing = await readListing(files);
      // A task whose write failed still holds the other side's state; its change keeps the
      // snapshot it could not write, so that version can still be brought back later.
      const failed = new Set(failures.map((failure) => failure.task.id));
      return {
        tasks: listing.tasks,
        errors: restoreFailureMessages(writeResultMessages(listing.errors, results), failures),
        changes: refreshHistoryChanges(changes, direction, listing.tasks.filter((task) => !failed.has(task.id))),
      };
    },
  };
}

/**
 * A task an undo or redo wrote back where its file had been moved to the trash (a deletion
 * undone, a creation redone) is a task again, as after a restore: the copy its removal left
 * in the trash goes. That copy is the one named after the task's file whose text is exactly
 * the version written back (the newest, should there be several); a task without a known
 * hash, or a trash that cannot be read, keeps its copies.
 */
async function takeOutOfTrash(files: VaultFiles, tasks: readonly Task[]): Promise<void> {
  const wanted = tasks.filter((task) => task.contentHash && task.path);
  if (wanted.length === 0) return;
  try {
    const kept = sortTrashEntries((await files.listTrash()).filter((file) => !file.error).map((file) => trashEntry(file.name, file.content)));
    const encoder = new TextEncoder();
    const taken = new Set<string>();
    for (const task of wanted) {
      const fileName = task.path.slice(task.path.lastIndexOf("/") + 1);
      const prefix = `${fileName.replace(/\.[^.]*$/, "")}--deleted-`;
      const copy = kept.find(
        (entry) =>
          !taken.has(entry.name) &&
          entry.name.startsWith(prefix) &&
          entry.task?.id === task.id &&
          sha256Hex(encoder.encode(entry.content)) === task.contentHash,
      );
      if (!copy) continue;
      taken.add(copy.name);
      await files.removeTrashFile(copy.name);
    }
  } catch {
    // The task is back either way; a copy left in the trash shows as already present.
  }
}

// The records of the latest listing by path. A file whose content hash is the same at the
// next read is not parsed again, so the re-read after a change in a large vault parses
// only the files that changed. Task records are never changed in place, so an unchanged
// file gives the very same record (and an unchanged row need not be drawn again).
let lastParsed: { clock: Clock; byPath: Map<string, Task> } | null = null;

// Records parsed from files before a listing took them: a read that arrives while the app
// is still starting is parsed as it comes. Keyed by the very file objects the listing later
// takes, so a record is only ever used for the text it was parsed from.
const parsedAhead = new WeakMap<StoredFile, { clock: Clock; task: Task }>();

function parsedRecord(file: StoredFile, clock: Clock): Task {
  const task =
    file.bodyOnly && file.frontmatter
      ? parseTaskBody(file.content, file.frontmatter, file.path, clock)
      : parseTaskFile(file.content, file.path, clock, file.frontmatter);
  task.mtimeMs = Number(file.mtimeMs) || 0;
  task.contentHash = file.contentHash || "";
  return task;
}

/**
 * Parses files that a listing will take later, as they arrive. A file that cannot be
 * parsed is left to the listing, which reports it.
 */
export function parseFilesAhead(files: readonly StoredFile[], clock: Clock = systemClock): void {
  for (const file of files) {
    try {
      parsedAhead.set(file, { clock, task: parsedRecord(file, clock) });
    } catch {
      // Parsed again, and reported, by the listing.
    }
  }
}

/** Reads every task file of a vault into a listing, with the shared parsing and duplicate rules. */
export async function readVaultListing(files: VaultFiles, clock: Clock = systemClock): Promise<VaultListing> {
  const stored = await files.readTaskFiles();
  // The read's own lines come first, then those of the files that could not be parsed.
  const readErrors = [...stored.errors];
  const parseErrors: string[] = [];
  const tasks: Task[] = [];
  const previous = lastParsed?.clock === clock ? lastParsed.byPath : null;
  const byPath = new Map<string, Task>();
  const parse = (file: StoredFile): void => {
    const hash = file.contentHash || "";
    const mtimeMs = Number(file.mtimeMs) || 0;
    const known = hash === "" ? undefined : previous?.get(file.path);
    const ahead = parsedAhead.get(file);
    let task: Task;
    if (known && known.contentHash === hash) {
      task = known.mtimeMs === mtimeMs ? known : { ...known, mtimeMs };
    } else if (ahead && ahead.clock === clock) {
      task = ahead.task;
    } else {
      try {
        task = parsedRecord(file, clock);
      } catch (error) {
        parseErrors.push(`${file.path}: ${failureText(error) || NOT_A_TASK}`);
        return;
      }
    }
    if (hash !== "") byPath.set(file.path, task);
    tasks.push(task);
  };
  for (const file of stored.files) parse(file);
  if (stored.rest) {
    for await (const part of stored.rest) {
      readErrors.push(...part.errors);
      for (const file of part.files) parse(file);
    }
  }
  lastParsed = { clock, byPath };
  const resolved = resolveDuplicates(tasks, undefined, clock);
  return { tasks: resolved.tasks, errors: [...readErrors, ...parseErrors, ...resolved.errors] };
}
