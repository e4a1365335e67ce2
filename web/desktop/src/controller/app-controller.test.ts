// @vitest-environment jsdom
// The controller over the real desktop adapter and the fake native commands.

import { describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge/bridge";
import { rootNotChosenText } from "../bridge/fake-bridge";
import { STORAGE_KEYS } from "../settings";
import { recentPathsForSettings, type AppController } from "./app-controller";
import { DEFAULT_ROOT, findTask, titlesOf, useControllerHarness } from "./test-harness";
import type { Task } from "../../../core";

const OTHER_ROOT = "/data/Other Vault";
const h = useControllerHarness();
const taskFiles = (root = DEFAULT_ROOT) => h.fake.listFiles(root).filter((p) => p.startsWith("Tasks/"));

describe("start sequence", () => {
  it("opens the default folder on a first start, creating it without a message", async () => {
    const c = await h.started();
    const state = c.getState();
    expect(state.vault).toEqual({ kind: "desktop", path: DEFAULT_ROOT });
    expect(state.errors).toEqual([]);
    expect(state.startFinished).toBe(true);
    expect(state.defaultVaultPath).toBe(DEFAULT_ROOT);
    expect(h.fake.isDir(`${DEFAULT_ROOT}/Tasks/active`)).toBe(true);
    expect(h.storage.data.get(STORAGE_KEYS.vaultPath)).toBe(DEFAULT_ROOT);
    expect(h.fake.watched).toEqual([DEFAULT_ROOT]);
    // No matrix list yet: the stored profiles are written to the vault.
    expect(h.fake.readFile(`${DEFAULT_ROOT}/.priomark/matrices.json`)).toContain('"id": "general"');
  });

  it("never opens a path at the legacy location, and does not offer it", async () => {
    h.storage.data.set(STORAGE_KEYS.vaultPath, "/home/user/.local/share/COM.PRIOMARKAI.DEDU/TASK VAULT");
    const c = await h.started();
    expect(c.getState().vault).toEqual({ kind: "desktop", path: DEFAULT_ROOT });
    expect(recentPathsForSettings(c.getState().recentVaultPaths, null)).toEqual([DEFAULT_ROOT]);
  });

  it("re-creates a deleted last folder and says so; the path stays the last one", async () => {
    h.fake.mkdirs(`${OTHER_ROOT}/Tasks`);
    await h.fake.invoke("vault_adopt_roots", { paths: [OTHER_ROOT] });
    h.fake.removeTree(OTHER_ROOT);
    h.storage.data.set(STORAGE_KEYS.vaultPath, OTHER_ROOT);
    const c = await h.started();
    expect(c.getState().vault).toEqual({ kind: "desktop", path: OTHER_ROOT });
    expect(c.getState().errors).toEqual([
      `Your task folder was not found at ${OTHER_ROOT}, so an empty one was created there. If you moved it, choose it again in Settings.`,
    ]);
    expect(h.storage.data.get(STORAGE_KEYS.vaultPath)).toBe(OTHER_ROOT);
  });

  it("shows the permission message as it is, and prefixes other failures", async () => {
    h.storage.data.set(STORAGE_KEYS.vaultPath, "/not/allowed");
    const c = await h.started();
    expect(c.getState().vault).toBeNull();
    expect(c.getState().errors).toEqual([rootNotChosenText("/not/allowed")]);
    expect(c.getState().startFinished).toBe(true);

    h.storage.data.set(STORAGE_KEYS.vaultPath, "/a/../b");
    const plain = await h.started();
    expect(plain.getState().errors[0]).toMatch(/^The app does not have your permission to use the task folder at \/a\/\.\.\/b, because the path is not written plainly\./);

    h.fake.failNext("vault_ensure", "create /x: Permission denied (os error 13)");
    h.storage.data.set(STORAGE_KEYS.vaultPath, "");
    const d = await h.started();
    expect(d.getState().errors).toEqual(["Could not open the last task folder: create /x: Permission denied (os error 13)"]);
  });

  it("hands the remembered folders over without waiting for the default folder's answer", async () => {
    h.fake.mkdirs(`${OTHER_ROOT}/Tasks`);
    h.storage.data.set(STORAGE_KEYS.vaultPath, OTHER_ROOT);
    const release = h.fake.hold("vault_default_root");
    const c = h.make();
    c.attach();
    for (let turn = 0; h.fake.callsOf("vault_default_root").length === 0; turn++) {
      if (turn > 100) throw new Error("the start sequence never asked for the default folder");
      await Promise.resolve();
    }
    expect(h.fake.callsOf("vault_adopt_roots")).toEqual([{ paths: [OTHER_ROOT] }]);
    // The folder opens only once the default folder's answer is in.
    expect(h.fake.callsOf("vault_ensure")).toEqual([]);
    release();
    await c.whenStarted();
    expect(c.getState()).toMatchObject({ vault: { kind: "desktop", path: OTHER_ROOT }, errors: [], defaultVaultPath: DEFAULT_ROOT });
  });

  it("reports a failing default folder and opens nothing outside the shell", async () => {
    h.fake.failNext("vault_default_root", "Could not resolve the user home directory.");
    const c = await h.started();
    expect(c.getState().errors).toEqual(["Could not open the default task folder: Could not resolve the user home directory."]);

    installBridge(null);
    const d = await h.started();
    expect(d.getState()).toMatchObject({ vault: null, errors: [], startFinished: true });
  });
});

describe("folder actions", () => {
  it("reports each action in the status line or the error band", async () => {
    const c = await h.started();
    await c.openVaultFolder();
    expect(c.getState().statusLine).toBe("Opened the task folder.");
    await c.openVaultTrashFolder();
    expect(c.getState().statusLine).toBe("Opened the trash folder. Deleted tasks stay there until you empty it.");
    expect(h.fake.opened).toEqual([DEFAULT_ROOT, `${DEFAULT_ROOT}/.priomark/trash`]);
    await c.backupVault();
    expect(c.getState().errors).toEqual([]);
    h.fake.saveChoices.push("/backups/a.zip");
    await c.backupVault();
    expect(c.getState().statusLine).toBe("Backed up 1 file to /backups/a.zip.");
    h.fake.failNext("vault_ensure", "create /x: Read-only file system (os error 30)");
    await c.rereadVault();
    expect(c.getState().statusLine).toBe("Re-read every task file.");
    expect(c.getState().errors).toEqual(["create /x: Read-only file system (os error 30)"]);
  });

  it("says where the folder actions work when no vault is open", async () => {
    installBridge(null);
    const c = await h.started();
    await c.openVaultFolder();
    expect(c.getState().errors).toEqual(["Open folder works in the desktop app, with a task folder connected."]);
    await c.openVaultTrashFolder();
    expect(c.getState().errors).toEqual(["Open trash folder works in the desktop app, with a task folder connected."]);
    expect(await c.connectVault()).toBe(false);
    expect(c.getState().errors).toEqual([
      "Tasks cannot be saved to a folder here. Use the Priomark AI desktop app, or Chrome or Edge.",
    ]);
  });
});

describe("without a connected vault", () => {
  it("says a change in the desktop app is not saved while no folder is open", async () => {
    h.storage.data.set(STORAGE_KEYS.vaultPath, "/not/allowed");
    const c = await h.started();
    await c.addOneTask({ title: "only here", quadrant: 1 });
    await c.addOneTask({ title: "also here", quadrant: 1 });
    const notSaved = "No folder chosen yet. Tasks are not saved until you choose one.";
    expect(c.getState().errors).toEqual([rootNotChosenText("/not/allowed"), notSaved]);
    await vi.advanceTimersByTimeAsync(50);
    expect(c.getState().announcement).toBe(`Added “also here” to Do First. ${notSaved}`);
  });
  it("changes the list's own version of a task, not the copy it was handed", async () => {
    h.storage.data.set(STORAGE_KEYS.vaultPath, "/not/allowed");
    const c = await h.started();
    await c.addOneTask({ title: "local", quadrant: 1 });
    const listCopy = { ...findTask(c, "local"), dueBucket: "today" } as Task;
    await c.patchTask(findTask(c, "local"), { notes: "first" });
    await c.patchTask(listCopy, { title: "renamed" });
    const task = findTask(c, "renamed");
    expect(task.notes).toBe("first");
    expect("dueBucket" in task).toBe(false);
  });
});

describe("tasks added before the folder opens", () => {
  const READ = "vault_read_markdown_files";
  const NOT_SAVED = "No folder chosen yet. Tasks are not saved until you choose one.";

  /** Starts a controller whose folder read is held in flight; the release lets it finish. */
  async function startHeld(): Promise<{ c: AppController; release: () => void }> {
    const release = h.fake.hold(READ);
    const c = h.make();
    c.attach();
    for (let turn = 0; h.fake.callsOf(READ).length === 0; turn++) {
      if (turn > 100) throw new Error("the start sequence never read the folder");
      await Promise.resolve();
    }
    return { c, release };
  }

  const frontmatterOf = (path: string) => h.fake.readFile(`${DEFAULT_ROOT}/${path}`) ?? "";

  it("writes them into the folder once it is open, in order, each at the end of its quadrant", async () => {
    // A folder that already holds a task of quadrant 1.
    h.fake.writeFile(`${DEFAULT_ROOT}/Tasks/active/seed.md`, "---\nid: seed\ntitle: seed\nquadrant: 1\nposition: 0\n---\n");
    const { c, release } = await startHeld();
    await c.addOneTask({ title: "early one", quadrant: 1 });
    await c.addOneTask({ title: "early two", quadrant: 2 });
    await c.addOneTask({ title: "early three", quadrant: 1 });
    expect(c.getState().vault).toBeNull();
    expect(c.getState().errors).toEqual([NOT_SAVED]);
    release();
    await c.whenStarted();
    await c.settled();
    const written = h.fake.callsOf("vault_write_text_file").map((args) => String(args.content)).filter((text) => text.includes("early"));
    expect(written.map((text) => /title: (.*)/.exec(text)?.[1])).toEqual(["early one", "early two", "early three"]);
    const byTitle = new Map(c.getState().tasks.map((t) => [t.title, t]));
    expect([...byTitle.keys()].sort()).toEqual(["early one", "early three", "early two", "seed"]);
    expect(["early one", "early two", "early three"].map((title) => byTitle.get(title)?.position)).toEqual([1, 0, 2]);
    for (const title of ["early one", "early two", "early three"]) {
      const task = byTitle.get(title)!;
      expect(task.path).not.toBe("");
      expect(frontmatterOf(task.path)).toContain(`title: ${title}`);
    }
    expect(c.getState().errors).toEqual([]);
  });

  it("keeps them on the board with the error band's message when opening fails", async () => {
    const { c, release } = await startHeld();
    await c.addOneTask({ title: "early", quadrant: 2 });
    // Both the read asked for at start and the opening's own second try fail.
    for (let time = 0; time < 2; time++) h.fake.failNext(READ, `read ${DEFAULT_ROOT}/Tasks: Input/output error (os error 5)`);
    release();
    await c.whenStarted();
    await c.settled();
    expect(c.getState().vault).toBeNull();
    expect(titlesOf(c)).toEqual(["early"]);
    expect(c.getState().errors).toEqual([`Could not open the last task folder: read ${DEFAULT_ROOT}/Tasks: Input/output error (os error 5)`]);
    expect(taskFiles()).toEqual([]);
  });

  it("keeps a task the write did not reach on the board, beside the failure", async () => {
    const { c, release } = await startHeld();
    await c.addOneTask({ title: "early one", quadrant: 1 });
    await c.addOneTask({ title: "early two", quadrant: 1 });
    let writes = 0;
    h.fake.failNext("vault_write_text_file", "write /x.tmp: Input/output error (os error 5)", (args) =>
      String(args.content).includes("early") && ++writes === 2,
    );
    release();
    await c.whenStarted();
    await c.settled();
    expect(titlesOf(c).sort()).toEqual(["early one", "early two"]);
    expect(findTask(c, "early one").path).not.toBe("");
    expect(findTask(c, "early two").path).toBe("");
    expect(c.getState().errors.join("\n")).toContain("Input/output error");
    expect(taskFiles()).toHaveLength(1);
  });
});

describe("write queue and vault generation", () => {
  it("drops a waiting write silently when another vault is opened", async () => {
    const c = await h.started();
    h.fake.mkdirs(`${OTHER_ROOT}/Tasks`);
    h.fake.folderChoices.push(OTHER_ROOT);
    const release = h.fake.hold("vault_write_text_file");
    const first = c.addOneTask({ title: "in flight", quadrant: 1 });
    const waiting = c.addOneTask({ title: "waiting", quadrant: 2 });
    await vi.waitFor(() => expect(h.fake.callsOf("vault_write_text_file")).toHaveLength(1));
    expect(await c.connectVault({ trusted: true })).toBe(true);
    release();
    await expect(first).resolves.toBeUndefined();
    await expect(waiting).resolves.toBeUndefined();
    await c.settled();
    expect(c.getState()).toMatchObject({ vault: { path: OTHER_ROOT }, tasks: [], errors: [] });
    // The write in flight reached the old vault; the waiting one never ran.
    expect(taskFiles()).toHaveLength(1);
    expect(h.fake.callsOf("vault_write_text_file").filter((a) => String(a.relativePath).startsWith("Tasks/"))).toHaveLength(1);
  });

  it("writes the waiting changes before the open folder is read again", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "kept", quadrant: 1 });
    const release = h.fake.hold("vault_write_text_file");
    const added = c.addOneTask({ title: "in flight", quadrant: 2 });
    const renamed = c.patchTask(findTask(c, "kept"), { title: "renamed" });
    await vi.waitFor(() => expect(h.fake.callsOf("vault_write_text_file").length).toBeGreaterThan(0));
    const reread = c.rereadVault();
    release();
    await Promise.all([added, renamed, reread]);
    expect(titlesOf(c)).toEqual(expect.arrayContaining(["renamed", "in flight"]));
    expect(c.getState().errors).toEqual([]);
    expect(taskFiles().map((path) => h.fake.readFile(`${DEFAULT_ROOT}/${path}`)).join("\n")).toContain("# renamed");
  });

  it("goes on after a failing job, which leaves one error line and the list as it was", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "kept", quadrant: 1 });
    h.fake.failNext("vault_write_text_file", "write /x.tmp: No space left on device (os error 28)");
    const failing = c.patchTask(findTask(c, "kept"), { title: "renamed" });
    const next = c.addOneTask({ title: "next", quadrant: 1 });
    await expect(failing).rejects.toBe("write /x.tmp: No space left on device (os error 28)");
    expect(c.getState().errors).toEqual(["write /x.tmp: No space left on device (os error 28)"]);
    await next;
    expect(titlesOf(c)).toEqual(expect.arrayContaining(["kept", "next"]));
  });

  it("re-reads and reports a conflict copy when the file changed outside", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "shared", quadrant: 1 });
    const task = findTask(c, "shared");
    const file = `${DEFAULT_ROOT}/${task.path}`;
    h.fake.writeFile(file, `${h.fake.readFile(file)}\nEdited outside.\n`);
    h.clock += 1000;
    await c.patchTask(task, { priority: "high" });
    const copy = task.path.replace(/\.md$/, `.conflict-${h.clock}.md`);
    expect(c.getState().errors).toEqual([
      `External change detected for ${task.path}. Preserved the external version at ${copy}. Saved the app version at ${task.path}.`,
    ]);
    expect(h.fake.readFile(`${DEFAULT_ROOT}/${copy}`)).toContain("Edited outside.");
    expect(findTask(c, "shared").contentHash).toBeTruthy();
  });

  it("adds a problem line once", async () => {
    const c = h.make();
    c.reportProblem("Disk gone");
    c.reportProblem(new Error("Disk gone"));
    c.reportProblem(null);
    expect(c.getState().errors).toEqual(["Disk gone", "The task folder could not be read."]);
  });
});

describe("outside changes", () => {
  it("re-reads once, 700 ms after the last of a burst", async () => {
    const c = await h.started();
    h.clock += 10_000;
    h.fake.writeFile(`${DEFAULT_ROOT}/Tasks/active/outside.md`, "---\nid: outside\ntitle: From outside\n---\n");
    const reads = () => h.fake.callsOf("vault_read_markdown_files").length;
    const before = reads();
    for (let i = 0; i < 3; i++) {
      h.fake.emit("vault-changed");
      await vi.advanceTimersByTimeAsync(200);
    }
    await vi.advanceTimersByTimeAsync(499);
    expect(reads()).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    await c.settled();
    expect(reads()).toBe(before + 1);
    expect(titlesOf(c)).toContain("From outside");
  });

  it("keeps clear of the app's own writes for 1.5 s, 700 ms at a time", async () => {
    const c = await h.started();
    h.clock += 10_000;
    await c.addOneTask({ title: "own", quadrant: 1 });
    const ownWriteEnd = h.clock;
    const reads = () => h.fake.callsOf("vault_read_markdown_files").length;
    const before = reads();
    const step = async (ms: number) => {
      h.clock += ms;
      await vi.advanceTimersByTimeAsync(ms);
    };
    await step(400);
    h.fake.emit("vault-changed");
    await step(700);
    expect(reads()).toBe(before);
    await step(699);
    expect(reads()).toBe(before);
    await step(1);
    await c.settled();
    expect(reads()).toBe(before + 1);
    expect(h.clock - ownWriteEnd).toBeGreaterThanOrEqual(1_500);
  });

  it("watches again each time the window gains focus, and stops on unmount", async () => {
    const c = await h.started();
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("focus"));
    await c.settled();
    expect(h.fake.watched).toEqual([DEFAULT_ROOT, DEFAULT_ROOT, DEFAULT_ROOT]);
    c.dispose();
    await vi.waitFor(() => expect(h.fake.listenerCount("vault-changed")).toBe(0));
    window.dispatchEvent(new Event("focus"));
    expect(h.fake.watched).toHaveLength(3);
  });
});

describe("undo and redo", () => {
  it("moves a created task's file to the trash on undo and writes it again on redo", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "undo me", quadrant: 1 });
    expect(taskFiles()).toHaveLength(1);
    expect(await c.undo()).toBe(true);
    expect(taskFiles()).toHaveLength(0);
    expect(h.fake.listFiles(DEFAULT_ROOT).some((p) => p.startsWith(".priomark/trash/"))).toBe(true);
    expect(titlesOf(c)).toEqual([]);
    await vi.advanceTimersByTimeAsync(50);
    expect(c.getState().announcement).toBe("Undid the change to “undo me”.");
    expect(await c.redo()).toBe(true);
    expect(taskFiles()).toHaveLength(1);
    expect(findTask(c, "undo me").contentHash).toMatch(/^[0-9a-f]{64}$/);
  });

  it.each([
    { name: "a deletion undone and redone", steps: ["delete", "undo", "redo"], trash: 1 },
    { name: "a deletion undone", steps: ["delete", "undo"], trash: 0 },
    { name: "a deletion undone, redone and undone", steps: ["delete", "undo", "redo", "undo"], trash: 0 },
    { name: "a creation undone and redone", steps: ["undo", "redo"], trash: 0 },
  ])("leaves one trash copy at most of a task: $name", async ({ steps, trash }) => {
    const c = await h.started();
    await c.addOneTask({ title: "to and fro", quadrant: 1 });
    for (const step of steps) {
      h.clock += 1000;
      if (step === "delete") await c.removeTask(findTask(c, "to and fro"));
      else expect(await c[step as "undo" | "redo"]()).toBe(true);
    }
    const entries = await c.listTrash();
    expect(entries).toHaveLength(trash);
    const live = new Set(c.getState().tasks.map((t) => t.id));
    expect(entries.filter((entry) => live.has(entry.task?.id ?? ""))).toEqual([]);
  });

  it("keeps a trash copy that differs from the version an undo brings back", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "older copy", quadrant: 1 });
    const task = findTask(c, "older copy");
    await c.removeTask(task);
    const [copy] = h.fake.listFolder(`${DEFAULT_ROOT}/.priomark/trash`);
    const copyPath = `${DEFAULT_ROOT}/.priomark/trash/${copy}`;
    h.fake.writeFile(copyPath, `${h.fake.readFile(copyPath)}\nEdited in the trash.\n`);
    expect(await c.undo()).toBe(true);
    expect(h.fake.listFolder(`${DEFAULT_ROOT}/.priomark/trash`)).toEqual([copy]);
  });

  it("keeps an outside edit as a conflict copy when undoing over it", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "edited", quadrant: 1 });
    await c.patchTask(findTask(c, "edited"), { priority: "high" });
    const path = findTask(c, "edited").path;
    h.fake.writeFile(`${DEFAULT_ROOT}/${path}`, `${h.fake.readFile(`${DEFAULT_ROOT}/${path}`)}\nOutside.\n`);
    h.clock += 5;
    expect(await c.undo()).toBe(true);
    expect(findTask(c, "edited").priority).toBe("normal");
    expect(c.getState().errors[0]).toMatch(/^External change detected for /);
    expect(taskFiles().some((p) => p.includes(".conflict-"))).toBe(true);
  });

  it("merges notes edits of one task within five seconds", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "notes", quadrant: 1 });
    for (const [at, text] of [
      [0, "a"],
      [3_000, "ab"],
      [7_000, "abc"],
    ] as const) {
      h.clock += at === 0 ? 0 : at - (at === 7_000 ? 3_000 : 0);
      await c.patchTask(findTask(c, "notes"), { notes: text }, { mergeKey: `notes:${findTask(c, "notes").id}` });
    }
    expect(c.history.stacks().undo).toHaveLength(2);
    await c.undo();
    expect(findTask(c, "notes").notes).toBe("");
  });

  it("reports a failed undo with the generic sentence and keeps the step", async () => {
    const c = await h.started();
    await c.addOneTask({ title: "x", quadrant: 1 });
    h.fake.failNext("vault_read_markdown_files", "read failed");
    expect(await c.undo()).toBe(false);
    expect(c.getState().errors).toEqual(["Could not undo the last change."]);
    expect(c.getState().canUndo).toBe(true);
  });

  // An undo whose write fails still moves its step to the redo stack; the version it
  // could not write must stay in the step, so redo and undo can bring it back later.
  it.each([
    {
      name: "one edited task",
      change: async (c: AppController) => c.patchTask(findTask(c, "a"), { notes: "" }),
      failing: "a",
    },
    {
      name: "a reorder of two tasks, one write failing",
      change: async (c: AppController) => c.reorderTask(findTask(c, "b"), { kind: "pointer", destinationQuadrant: 1, destinationIndex: 0 }),
      failing: "a",
    },
  ])("keeps what a failed undo write could not restore: $name", async ({ change, failing }) => {
    const c = await h.started();
    await c.addManyTasks([
      { title: "a", quadrant: 1, notes: "long notes" },
      { title: "b", quadrant: 1 },
    ]);
    const original = c.getState().tasks.map((t) => [t.title, t.notes, t.position]);
    h.clock += 10;
    await change(c);
    h.clock += 10;
    const failingPath = findTask(c, failing).path;
    h.fake.failNext("vault_write_text_file", "write x: Permission denied (os error 13)", (args) => args.previousPath === failingPath);
    expect(await c.undo()).toBe(true);
    expect(c.getState().errors).toEqual([
      `Could not restore ${failingPath}: write x: Permission denied (os error 13) The other tasks were restored.`,
    ]);
    h.clock += 10;
    expect(await c.redo()).toBe(true);
    h.clock += 10;
    expect(await c.undo()).toBe(true);
    expect(c.getState().errors).toEqual([]);
    expect(c.getState().tasks.map((t) => [t.title, t.notes, t.position])).toEqual(original);
  });

  it("works on the in-memory list without a vault", async () => {
    installBridge(null);
    const c = await h.started();
    await c.addOneTask({ title: "local", quadrant: 1 });
    expect(titlesOf(c)).toEqual(["local"]);
    await c.undo();
    expect(titlesOf(c)).toEqual([]);
    await c.redo();
    expect(titlesOf(c)).toEqual(["local"]);
  });
});
