import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildTask, type Task } from "../../../core";
import { parseFilesAhead, parseTaskFile, serializeTaskFile } from "../../../markdown-store";
import { writtenValues } from "../../../markdown-store/testing/writtenValues";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import { memoryStorage, setWebStorage, STORAGE_KEYS } from "../settings/storage";
import {
  adoptRememberedRoots,
  backupDesktopVault,
  createVaultFacade,
  desktopFiles,
  desktopOperations,
  dropEarlyRead,
  isBroadFolder,
  openTaskFileInEditor,
  readEarly,
  revealTaskFileInFolder,
} from "./desktop-adapter";
import { FIRST_READ_PART, PARTS_AHEAD, READ_PART, readStartFolderEarly } from "./early-read";

// The store's parsing ahead, watched: it still parses.
vi.mock("../../../markdown-store", async (original) => {
  const store = await original<typeof import("../../../markdown-store")>();
  return { ...store, parseFilesAhead: vi.fn(store.parseFilesAhead) };
});

const ROOT = "/home/user/Documents/Priomark AI";
const root = { kind: "desktop" as const, path: ROOT };
let fake: FakeBridge;
let clock = Date.parse("2024-05-10T12:00:00.000Z");

const task = (title: string, fields: Partial<Task> = {}) =>
  buildTask({ id: `id-${title}`, title, quadrant: 1, ...fields }, () => new Date("2024-05-01T09:30:00.000Z"));

beforeEach(() => {
  fake = new FakeBridge({ now: () => clock });
  installBridge(fake);
});
afterEach(() => installBridge(undefined));

describe("isBroadFolder", () => {
  it.each([
    ["C:", true],
    ["C:\\", true],
    ["/Users/name", true],
    ["/Users/name/Documents", true],
    ["C:\\Users\\name", true],
    ["/home/name", true],
    ["/home/name/Downloads", true],
    ["/", true],
    ["/Users/name/Tasks", false],
    ["/Volumes/Data/Tasks", false],
    ["/home/name/Tasks", false],
    ["", false],
  ])("%s → %s", (path, broad) => {
    expect(isBroadFolder(path)).toBe(broad);
  });
});

describe("opening", () => {
  it("asks before a broad folder and treats No as a silent cancel", async () => {
    fake.folderChoices.push("/home/user");
    await expect(desktopOperations.openVault({})).rejects.toMatchObject({ name: "AbortError" });
    expect(fake.messages[0]).toMatchObject({ kind: "warning", buttons: "YesNo" });
    expect(String(fake.messages[0].message)).toBe(
      '"/home/user" looks like a broad system folder.\n\nPriomark AI will create Tasks, Archive, and .priomark folders inside the vault.\n\nA dedicated Task Vault folder is safer. Continue with this folder?',
    );
    expect(fake.callsOf("vault_ensure")).toHaveLength(0);
  });

  it("starts the picker at the folder to choose again and reads the chosen vault", async () => {
    fake.folderChoices.push("/data/vaults/Tasks");
    const outcome = await desktopOperations.openVault({ chooseFrom: "/data/old" });
    expect(fake.callsOf("vault_choose_root")).toEqual([{ title: "Choose a task folder", startAt: "/data/old" }]);
    expect(outcome).toMatchObject({ root: { kind: "desktop", path: "/data/vaults/Tasks" }, tasks: [], errors: [], recreated: true });
    fake.folderChoices.push(null);
    await expect(desktopOperations.openVault({})).rejects.toMatchObject({ name: "AbortError" });
  });

  it("uses the default folder when asked", async () => {
    const outcome = await desktopOperations.openVault({ useDefault: true, trusted: true });
    expect(outcome.root).toEqual(root);
  });
});

describe("reading", () => {
  it("loads the other tasks past a broken file and a duplicate", async () => {
    const good = task("good");
    fake.writeFile(`${ROOT}/Tasks/active/broken.md`, "no frontmatter here\n");
    fake.writeFile(`${ROOT}/Tasks/a.md`, serializeTaskFile(good));
    fake.writeFile(`${ROOT}/Tasks/active/b.md`, serializeTaskFile(good));
    const facade = createVaultFacade();
    const listing = await facade.readVaultTasks(root);
    expect(listing.tasks.map((t) => [t.title, t.path])).toEqual([["good", "Tasks/a.md"]]);
    expect(listing.errors).toEqual([
      "Tasks/active/broken.md: Task file is missing YAML frontmatter.",
      "Tasks/active/b.md: This is a second copy of a task already shown from Tasks/a.md. The app leaves both files unchanged. Keep one and delete the other.",
    ]);
  });
});

describe("a read whose files' texts come apart from its record", () => {
  const [first, second] = [serializeTaskFile(task("first")), serializeTaskFile(task("second"))];
  const answer = (contentAt: unknown) => ({
    files: [
      { path: "Tasks/active/a.md", contentAt, mtimeMs: 1, contentHash: "" },
      { path: "Tasks/active/b.md", content: second, mtimeMs: 1, contentHash: "" },
    ],
    errors: [],
    texts: `${first}more`,
  });

  it("takes each such file's text as its slice of them, beside texts that came inline", async () => {
    fake.handle("vault_read_markdown_files", () => answer([0, first.length]));
    const read = await desktopFiles(ROOT).readTaskFiles();
    expect(read.files.map((file) => [file.path, file.content])).toEqual([
      ["Tasks/active/a.md", first],
      ["Tasks/active/b.md", second],
    ]);
  });

  it.each([
    ["past their end", [1, first.length + 4]],
    ["from before their start", [-1, 3]],
    ["of no whole length", [0, 2.5]],
    ["given as texts", ["0", "3"]],
    ["not given", undefined],
  ])("fails the read for a slice %s", async (_name, contentAt) => {
    fake.handle("vault_read_markdown_files", () => answer(contentAt));
    await expect(createVaultFacade().readVaultTasks(root)).rejects.toThrow(
      "The read of the task folder gave no text for Tasks/active/a.md.",
    );
  });
});

describe("a read whose files come as the body after a frontmatter keyed as a new file's", () => {
  const text = serializeTaskFile(task("keyed"));
  const { frontmatter } = parseTaskFile(text);
  const body = text.slice(text.indexOf("\n---\n", 4) + 5);
  const values = writtenValues(frontmatter);
  const answer = (frontmatterValues: unknown) => ({
    files: [{ path: "Tasks/active/a.md", content: body, mtimeMs: 1, contentHash: "h", frontmatterValues, bodyOnly: true }],
    errors: [],
  });

  it("reads each as the whole file, its map rebuilt from the values", async () => {
    fake.handle("vault_read_markdown_files", () => answer(values));
    const read = await desktopFiles(ROOT).readTaskFiles();
    expect(JSON.stringify(read.files[0].frontmatter)).toBe(JSON.stringify(frontmatter));
    const listing = await createVaultFacade().readVaultTasks(root);
    expect(listing.errors).toEqual([]);
    expect(serializeTaskFile(listing.tasks[0])).toBe(text);
  });

  it.each([
    ["a value short", values.slice(1)],
    ["given as a map", frontmatter],
  ])("fails the read for values %s", async (_name, frontmatterValues) => {
    fake.handle("vault_read_markdown_files", () => answer(frontmatterValues));
    await expect(createVaultFacade().readVaultTasks(root)).rejects.toThrow(
      "The read of the task folder gave no frontmatter for Tasks/active/a.md.",
    );
  });
});

describe("the read asked for before the opening", () => {
  const OTHER = "/home/user/Documents/Other";
  afterEach(() => dropEarlyRead());

  // Each case: what happens before the opening, and how many reads the bridge saw in all.
  it.each([
    ["is taken by the opening of its folder", () => readEarly(ROOT), 1],
    [
      "is read again when the opening had to make the folder",
      () => (readEarly(ROOT), fake.handle("vault_ensure", () => false)),
      2,
    ],
    ["of another folder is not taken", () => readEarly(OTHER), 2],
    ["let go of is not taken", () => (readEarly(ROOT), dropEarlyRead()), 2],
    [
      "is let go by an opening that fails before its read",
      async () => {
        readEarly(ROOT);
        fake.failNext("vault_ensure", "create Tasks: Permission denied (os error 13)");
        await expect(desktopOperations.openVault({ rootPath: ROOT, trusted: true })).rejects.toThrow("Permission denied");
      },
      2,
    ],
    [
      "that failed is read again",
      () => (fake.failNext("vault_read_markdown_files", "read: Input/output error (os error 5)"), readEarly(ROOT)),
      2,
    ],
  ] as const)("%s", async (_name, before, reads) => {
    fake.writeFile(`${ROOT}/Tasks/active/good.md`, serializeTaskFile(task("good")));
    fake.writeFile(`${OTHER}/Tasks/active/other.md`, serializeTaskFile(task("other")));
    await before();
    const outcome = await desktopOperations.openVault({ rootPath: ROOT, trusted: true });
    expect(outcome.tasks.map((t) => t.title)).toEqual(["good"]);
    expect(fake.callsOf("vault_read_markdown_files")).toHaveLength(reads);
  });

  describe("for the folder the start opens", () => {
    const LEGACY = "/home/user/.local/share/com.priomarkai.dedu/task vault";
    afterEach(() => setWebStorage(undefined));

    // Each case: the folder remembered from the last run, and the folder read at once.
    it.each([
      ["the last folder, when one is remembered", OTHER, OTHER],
      ["the default folder, when none is", "", ROOT],
      ["the default folder, when the remembered one is an old version's", LEGACY, ROOT],
    ])("reads %s", async (_name, remembered, expected) => {
      setWebStorage(memoryStorage(remembered ? { [STORAGE_KEYS.vaultPath]: remembered } : {}));
      // The other folder is one the app may use (the native side remembers such folders).
      fake.writeFile(`${OTHER}/Tasks/active/other.md`, serializeTaskFile(task("other")));
      await adoptRememberedRoots([OTHER]);
      fake.writeFile(`${expected}/Tasks/active/good.md`, serializeTaskFile(task("good")));
      readStartFolderEarly();
      await expect.poll(() => fake.callsOf("vault_read_markdown_files").length).toBe(1);
      expect(fake.callsOf("vault_read_markdown_files")[0]).toMatchObject({ rootPath: expected });
      const outcome = await desktopOperations.openVault({ rootPath: expected, trusted: true });
      expect(outcome.tasks.map((t) => t.title)).toContain("good");
      expect(fake.callsOf("vault_read_markdown_files")).toHaveLength(1);
    });

    it("starts no read once an opening has come first", async () => {
      setWebStorage(memoryStorage({}));
      fake.writeFile(`${OTHER}/Tasks/active/other.md`, serializeTaskFile(task("other")));
      await adoptRememberedRoots([OTHER]);
      const answerDefault = fake.hold("vault_default_root");
      readStartFolderEarly();
      await desktopOperations.openVault({ rootPath: OTHER, trusted: true });
      answerDefault();
      // Another opening: the default folder's path has long been answered when it is done.
      await desktopOperations.openVault({ rootPath: OTHER, trusted: true });
      expect(fake.callsOf("vault_read_markdown_files").map((call) => call.rootPath)).toEqual([OTHER, OTHER]);
    });
  });

  /**
   * A folder of `total` tasks read in parts: the first part is answered at once, each later
   * one when its answer (by its first file's place) is called.
   */
  function partsHeldBack(total: number) {
    const files = (from: number, count: number) =>
      Array.from({ length: count }, (_, index) => {
        const title = `task ${from + index}`;
        return { path: `Tasks/active/${from + index}.md`, content: serializeTaskFile(task(title)) };
      });
    const answers = new Map<number, () => void>();
    fake.handle("vault_read_markdown_files", (args) =>
      typeof args.readId === "number"
        ? new Promise((done) => answers.set(Number(args.from), () => done({ files: files(Number(args.from), READ_PART), readId: 7, total })))
        : { files: files(0, FIRST_READ_PART), readId: 7, total },
    );
    fake.handle("vault_ensure", () => true);
    vi.mocked(parseFilesAhead).mockClear();
    const parsedPaths = () => vi.mocked(parseFilesAhead).mock.calls.flatMap(([parsed]) => parsed.map((file) => file.path));
    return { files, answers, parsedPaths };
  }

  it("takes a large folder's parts as they come, a few ahead, and parses each before the opening", async () => {
    // One part more than are asked for at once.
    const total = FIRST_READ_PART + (PARTS_AHEAD + 1) * READ_PART;
    const { files, answers, parsedPaths } = partsHeldBack(total);
    readEarly(ROOT);
    // Nobody has taken the read yet: the parts are on their way all the same, and the
    // first one is parsed.
    await expect.poll(() => fake.callsOf("vault_read_markdown_files").length).toBe(1 + PARTS_AHEAD);
    expect(parsedPaths()).toEqual(files(0, FIRST_READ_PART).map((file) => file.path));
    // The first call names the size of the parts to come, which the native side reads ahead.
    expect(fake.callsOf("vault_read_markdown_files")[0]).toEqual({ rootPath: ROOT, count: FIRST_READ_PART, nextCount: READ_PART });
    expect(fake.callsOf("vault_read_markdown_files").slice(1)).toEqual(
      Array.from({ length: PARTS_AHEAD }, (_, index) => ({ rootPath: ROOT, readId: 7, from: FIRST_READ_PART + index * READ_PART, count: READ_PART })),
    );
    // A part that comes in is parsed at once, and the next one is asked for.
    answers.get(FIRST_READ_PART)!();
    await expect.poll(() => parsedPaths().length).toBe(FIRST_READ_PART + READ_PART);
    expect(parsedPaths().slice(FIRST_READ_PART)).toEqual(files(FIRST_READ_PART, READ_PART).map((file) => file.path));
    expect(fake.callsOf("vault_read_markdown_files")).toHaveLength(2 + PARTS_AHEAD);

    const opening = desktopOperations.openVault({ rootPath: ROOT, trusted: true });
    await expect.poll(() => answers.size).toBe(1 + PARTS_AHEAD);
    for (const answer of answers.values()) answer();
    const outcome = await opening;
    expect(outcome.tasks).toHaveLength(total);
    expect(outcome.tasks.map((t) => t.title).sort()).toEqual(Array.from({ length: total }, (_, n) => `task ${n}`).sort());
    expect(parsedPaths()).toHaveLength(total);
    expect(fake.callsOf("vault_read_markdown_files")).toHaveLength(PARTS_AHEAD + 2);
  });

  it("of another folder is let go by the opening, and takes no more of its parts", async () => {
    // Three parts more than are asked for at once.
    const total = FIRST_READ_PART + (PARTS_AHEAD + 3) * READ_PART;
    const answers: (() => void)[] = [];
    fake.handle("vault_read_markdown_files", (args) => {
      if (args.rootPath !== OTHER) return { files: [], errors: [] };
      const from = Number(args.from ?? 0);
      const part = { files: [{ path: `Tasks/active/${from}.md`, content: serializeTaskFile(task(`other ${from}`)) }], readId: 7, total };
      return typeof args.readId === "number" ? new Promise((done) => answers.push(() => done(part))) : part;
    });
    fake.handle("vault_ensure", () => true);
    const partsAsked = () => fake.callsOf("vault_read_markdown_files").filter((call) => call.readId === 7).length;
    readEarly(OTHER);
    await expect.poll(partsAsked).toBe(PARTS_AHEAD);
    await desktopOperations.openVault({ rootPath: ROOT, trusted: true });
    // Every part asked for comes in now. The answers and what follows them all run on the
    // microtask queue, so a turn of the event loop with no new question means none comes.
    let asked = -1;
    while (asked !== partsAsked()) {
      asked = partsAsked();
      answers.splice(0).forEach((answer) => answer());
      await new Promise((turn) => setTimeout(turn, 0));
    }
    // Only the window asked for before it was let go.
    expect(partsAsked()).toBe(PARTS_AHEAD);
  });

  it("takes each part as soon as it is in, whatever its place, and gives the listing its order", async () => {
    // The native side hands parts over as they are ready: here the second first.
    const total = FIRST_READ_PART + (PARTS_AHEAD + 1) * READ_PART;
    const { files, answers, parsedPaths } = partsHeldBack(total);
    readEarly(ROOT);
    await expect.poll(() => answers.size).toBe(PARTS_AHEAD);
    const second = FIRST_READ_PART + READ_PART;
    answers.get(second)!();
    // Parsed while the part before it is still on its way, and the next part is asked for.
    await expect.poll(() => parsedPaths().length).toBe(FIRST_READ_PART + READ_PART);
    expect(parsedPaths().slice(FIRST_READ_PART)).toEqual(files(second, READ_PART).map((file) => file.path));
    expect(answers.size).toBe(PARTS_AHEAD + 1);

    const opening = desktopOperations.openVault({ rootPath: ROOT, trusted: true });
    for (const [from, answer] of [...answers].reverse()) if (from !== second) answer();
    const outcome = await opening;
    expect(outcome.tasks.map((t) => t.title)).toEqual(Array.from({ length: total }, (_, n) => `task ${n}`));
    expect(parsedPaths()).toHaveLength(total);
  });

  it("is taken once: a later read of the folder asks again", async () => {
    fake.writeFile(`${ROOT}/Tasks/active/good.md`, serializeTaskFile(task("good")));
    readEarly(ROOT);
    await desktopOperations.openVault({ rootPath: ROOT, trusted: true });
    fake.writeFile(`${ROOT}/Tasks/active/later.md`, serializeTaskFile(task("later")));
    const listing = await createVaultFacade().readVaultTasks(root);
    expect(listing.tasks.map((t) => t.title).sort()).toEqual(["good", "later"]);
  });
});

describe("writing", () => {
  it("stops a batch at its failing write and re-reads", async () => {
    const tasks = ["one", "two", "three", "four", "five"].map((t) => task(t));
    let calls = 0;
    fake.failNext("vault_write_text_file", "write /x.tmp: Input/output error (os error 5)", () => ++calls === 3);
    const result = await desktopOperations.writeTasks(root, tasks, { tasks: [], errors: [] });
    expect(result.mutationApplied).toBe(false);
    expect(result.tasks.map((t) => t.title).sort()).toEqual(["one", "two"]);
    expect(result.errors.at(-1)).toBe(
      `Task reorder stopped while writing three: write /x.tmp: Input/output error (os error 5)`,
    );
  });

  it("restores nothing over a live task, and keeps a copy whose task is gone", async () => {
    const live = task("live");
    await desktopOperations.createTask(root, live, () => new Date(clock), null);
    await desktopOperations.trashTask(root, (await desktopOperations.writeTask(root, live, null)).tasks[0]);
    await desktopOperations.createTask(root, live, () => new Date(clock), null);
    const [entry] = await desktopOperations.listTrash(root);
    await expect(desktopOperations.restoreFromTrash(root, entry)).rejects.toThrow("“live” is already in your tasks.");

    const lost = task("lost");
    const text = serializeTaskFile(lost);
    fake.writeFile(`${ROOT}/Tasks/active/lost.conflict-5.md`, text);
    const [copy] = await desktopOperations.listConflictCopies(root);
    const kept = await desktopOperations.keepConflictCopy(root, copy);
    const restored = kept.tasks.find((t) => t.title === "lost")!;
    expect(fake.readFile(`${ROOT}/${restored.path}`)).toBe(text);
    expect(fake.hasFile(`${ROOT}/Tasks/active/lost.conflict-5.md`)).toBe(false);
    expect(fake.listFiles(ROOT).some((p) => p.startsWith(".priomark/trash/lost.conflict-5--deleted-"))).toBe(true);
  });

  it("reports every conflict copy the native write names", async () => {
    const edited = task("edited");
    fake.mkdirs(`${ROOT}/Tasks/active`);
    fake.handle("vault_write_text_file", () => ({
      written: true,
      conflictPath: "Tasks/active/edited.conflict-1.md",
      displacedPath: null,
      contentHash: "h",
      mtimeMs: 1,
      conflictPaths: ["Tasks/active/edited.conflict-1.md", "Tasks/active/edited.conflict-1-2.md"],
    }));
    const result = await desktopOperations.writeTask(root, edited, null);
    const copies = result.errors.filter((line) => line.startsWith("External change detected"));
    expect(copies).toEqual([
      expect.stringContaining("Preserved the external version at Tasks/active/edited.conflict-1.md."),
      expect.stringContaining("Preserved the external version at Tasks/active/edited.conflict-1-2.md."),
    ]);
  });

  it("writes the matrix list without a previous path or a hash", async () => {
    await desktopOperations.writeMatrices(root, [{ id: "general", name: "General", template: "general", createdAt: "" }]);
    expect(fake.callsOf("vault_write_text_file")[0]).toMatchObject({
      relativePath: ".priomark/matrices.json",
      previousPath: null,
      expectedContentHash: null,
    });
    expect(await desktopOperations.readMatrices(root)).toEqual({
      matrices: [{ id: "general", name: "General", template: "general", createdAt: "" }],
      unreadable: false,
    });
  });
});

describe("file and folder actions", () => {
  it("answers false without calling the shell when not possible", async () => {
    expect(await openTaskFileInEditor(root, task("unsaved"))).toBe(false);
    expect(await revealTaskFileInFolder(null, task("x", { path: "Tasks/active/x.md" }))).toBe(false);
    expect(fake.calls).toEqual([]);
    installBridge(null);
    expect(await openTaskFileInEditor(root, task("x", { path: "Tasks/active/x.md" }))).toBe(false);
    expect(await adoptRememberedRoots(["/a"])).toEqual([]);
  });

  it("opens and reveals saved task files", async () => {
    const created = await desktopOperations.createTask(root, task("file"), () => new Date(clock), null);
    expect(await openTaskFileInEditor(root, created.task)).toBe(false); // the built record has no path yet
    const saved = created.tasks[0];
    expect(await openTaskFileInEditor(root, saved)).toBe(true);
    expect(await revealTaskFileInFolder(root, saved)).toBe(true);
    expect(fake.opened).toEqual([`${ROOT}/${saved.path}`, `-R ${ROOT}/${saved.path}`]);
  });

  it("hands remembered paths over once, without repeats or empties, and never fails", async () => {
    fake.mkdirs("/data/V/Tasks");
    expect(await adoptRememberedRoots(["", "/data/V", "/data/V"])).toEqual(["/data/V"]);
    expect(fake.callsOf("vault_adopt_roots")).toEqual([{ paths: ["/data/V"] }]);
    fake.failNext("vault_adopt_roots", "boom");
    expect(await adoptRememberedRoots(["/x"])).toEqual([]);
  });

  it("backs up to the chosen file; a cancelled dialog is a silent cancel", async () => {
    await desktopOperations.createTask(root, task("b"), () => new Date(clock), null);
    fake.saveChoices.push("/backups/b.zip");
    expect(await backupDesktopVault(root)).toEqual({ destination: "/backups/b.zip", fileCount: 1 });
    expect(fake.callsOf("vault_backup")[0]).toMatchObject({
      title: "Back up the task folder",
      filterName: "Zip archive",
      defaultName: expect.stringMatching(/^Priomark-AI-Backup-\d{4}-\d{2}-\d{2}\.zip$/),
    });
    await expect(backupDesktopVault(root)).rejects.toMatchObject({ name: "AbortError" });
    await expect(backupDesktopVault({ kind: "browser", handle: null })).rejects.toThrow(
      "Vault backup is available when a native desktop Markdown vault is connected.",
    );
  });

  it("refuses operations without a connected vault", async () => {
    const facade = createVaultFacade();
    await expect(facade.listTrash({ kind: "browser", handle: null })).rejects.toThrow("No task folder is connected.");
  });
});
