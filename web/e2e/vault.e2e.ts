// The task folder's native commands, called through the page's bridge of the real app.
//
// A folder is used only once it is allowed. On a fresh data folder the page hands the
// folders it remembers to the registry at start; the first run here shows a remembered
// folder refused until then, the second run (its registry file gone, as after a first
// start of this version) shows it allowed. Then files are written and read back with
// their hashes, a stale hash keeps the other program's version as a conflict copy,
// deletions go through the trash, an outside edit reaches the page as `vault-changed`,
// and every path that would lead out of the folder is refused with nothing outside touched.
import { createHash } from "node:crypto";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  statSync,
  symlinkSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultVaultOpened } from "./board";
import { Driver, makeHome, removeHome, sleep, waitFor, type AppHome, type Reply, type Session } from "./harness";
import { filesUnder } from "./vault-files";

const RECENT_PATHS_KEY = "priomark-ai-next.recentVaultPaths";
// Disk changes and the watcher's quiet period: generous on a loaded machine.
const EVENT_TIMEOUT_MS = 20000;

function sha256(bytes: string | Buffer): string {
  return createHash("sha256").update(typeof bytes === "string" ? Buffer.from(bytes, "utf8") : bytes).digest("hex");
}

// The modification time as the app reports it: whole milliseconds, the rest dropped.
function mtimeMsOf(path: string): number {
  return Number(statSync(path, { bigint: true }).mtimeNs / 1_000_000n);
}

function notAllowed(path: string): string {
  return `The app does not have your permission to use the task folder at ${path}. Nothing in it was changed. Choose the folder again to let the app open it.`;
}

function notPlain(path: string): string {
  return `The app does not have your permission to use the task folder at ${path}, because the path is not written plainly. Nothing in it was changed. Choose the folder again to let the app open it.`;
}

// Everything under a folder as another program sees it, links not followed: what each
// entry is, its bytes or link target, and its modification time.
function snapshot(folder: string): string[] {
  const out: string[] = [];
  const walk = (dir: string, prefix: string): void => {
    for (const name of readdirSync(dir).sort()) {
      const full = join(dir, name);
      const stat = lstatSync(full, { bigint: true });
      const label = `${prefix}${name} ${stat.mtimeNs}`;
      if (stat.isSymbolicLink()) out.push(`${label} -> ${readlinkSync(full)}`);
      else if (stat.isDirectory()) {
        out.push(`${label}/`);
        walk(full, `${prefix}${name}/`);
      } else out.push(`${label} ${sha256(readFileSync(full))}`);
    }
  };
  walk(folder, "");
  return out;
}

// Every command that works on a folder, with arguments that would change or show
// something there were the folder allowed.
const ON_A_ROOT: [string, Record<string, unknown>][] = [
  ["vault_ensure", {}],
  ["vault_read_markdown_files", {}],
  ["vault_list_conflict_copies", {}],
  ["vault_read_matrices", {}],
  ["vault_write_text_file", { relativePath: "Tasks/active/x.md", content: "x", previousPath: null, expectedContentHash: null }],
  ["vault_delete_task_file", { relativePath: "Tasks/active/x.md" }],
  ["vault_list_trash", {}],
  ["vault_remove_trash_file", { name: "x--deleted-1.md" }],
  ["vault_watch", {}],
  ["vault_open_markdown_file", { relativePath: "victim.md" }],
];

let home: AppHome;
let driver: Driver;
let app: Session | undefined;
// The folder the tests work in, a second remembered folder that is removed after it was
// allowed, and a folder that is never allowed, holding what links point to.
let vault: string;
let removedVault: string;
let outside: string;
let defaultVault: string;

function session(): Session {
  if (!app) throw new Error("the app is not running");
  return app;
}

function call(cmd: string, args: Record<string, unknown>): Promise<Reply> {
  return session().invoke(cmd, args);
}

function write(relativePath: string, content: string, expectedContentHash: string | null = null, previousPath: string | null = null) {
  return call("vault_write_text_file", { rootPath: vault, relativePath, content, previousPath, expectedContentHash });
}

// What the page's own listener for `vault-changed` has received, and how often the
// window gained focus (both set up once the second run has started).
function events(): Promise<{ event: string; payload: unknown }[]> {
  return session().execute("return window.__vaultE2eEvents;");
}

function focusCount(): Promise<number> {
  return session().execute("return window.__vaultE2eFocus;");
}

async function value<T>(reply: Promise<Reply>): Promise<T> {
  const settled = await reply;
  if (!settled.ok) throw new Error(`the command failed: ${String(settled.error)}`);
  return settled.value as T;
}

interface NativeTaskFile {
  path: string;
  content: string;
  mtimeMs: number;
  contentHash: string;
}

interface NativeTaskFiles {
  files: NativeTaskFile[];
  errors: string[];
}

interface VaultWriteResult {
  written: boolean;
  conflictPath: string | null;
  displacedPath: string | null;
  contentHash: string;
  mtimeMs: number;
  /** Every conflict copy the write kept; the first is also `conflictPath`. */
  conflictPaths: string[];
}

beforeAll(async () => {
  home = makeHome();
  vault = join(home.root, "elsewhere", "My Tasks");
  removedVault = join(home.root, "elsewhere", "Old Tasks");
  outside = join(home.root, "outside");
  // A folder the registry adopts must already look like a task folder.
  mkdirSync(join(vault, "Tasks"), { recursive: true });
  mkdirSync(join(removedVault, "Tasks"), { recursive: true });
  mkdirSync(join(outside, "notes"), { recursive: true });
  writeFileSync(join(outside, "victim.md"), "# Not the app's to touch\n");
  writeFileSync(join(outside, "notes", "keep.md"), "# Keep me\n");
  driver = await Driver.start(home);
});

afterAll(async () => {
  await app?.end();
  await driver?.stop();
  removeHome(home);
});

describe("a folder the page remembers", () => {
  it("is refused until the registry allows it, and nothing in it is changed", async () => {
    app = await driver.launch();
    defaultVault = await defaultVaultOpened(app);
    // The page's own adoption at start found nothing to adopt and wrote the empty registry.
    const registry = join(home.dataDir, "vault-roots.json");
    expect(readFileSync(registry, "utf8")).toBe('{\n  "version": 1,\n  "roots": []\n}');
    // Adoption happens once per start: later calls adopt nothing.
    expect(await call("vault_adopt_roots", { paths: [vault] })).toEqual({ ok: true, value: [] });

    const before = snapshot(vault);
    for (const [cmd, args] of ON_A_ROOT) {
      expect(await call(cmd, { rootPath: vault, ...args }), cmd).toEqual({ ok: false, error: notAllowed(vault) });
    }
    expect(snapshot(vault)).toEqual(before);

    // The page keeps the folder among its recent ones; the quit writes that out.
    await session()
      .execute(
        `localStorage.setItem(arguments[0], JSON.stringify(arguments[1]));
         window.__PRIOMARK_BRIDGE__.invoke("app_quit");`,
        [RECENT_PATHS_KEY, [defaultVault, vault, removedVault]],
      )
      .catch(() => undefined);
    await session().waitForExit();
    app = undefined;
  });

  it("is allowed after a start that finds no registry, and only once per start", async () => {
    const registry = join(home.dataDir, "vault-roots.json");
    rmSync(registry);
    app = await driver.launch();
    // The page hands its remembered folders over at start; the registry keeps them in order.
    const text = await waitFor("the registry file", () => existsSync(registry) && readFileSync(registry, "utf8"), 60000);
    expect(text).toBe(JSON.stringify({ version: 1, roots: [defaultVault, vault, removedVault] }, null, 2));
    expect(await call("vault_adopt_roots", { paths: [vault] })).toEqual({ ok: true, value: [] });
    await defaultVaultOpened(session());

    // The page watches its own folder once it has opened it, and again whenever the window
    // gains focus; either replaces the watcher the tests start later. So the focus changes
    // are counted, and the tests begin only once an edit in the page's own folder has
    // reached the page: its watcher is in place by then.
    const subscribed = await session().executeAsync<unknown>(
      `const done = arguments[0];
       window.__vaultE2eFocus = 0;
       window.addEventListener("focus", () => { window.__vaultE2eFocus += 1; });
       window.__vaultE2eEvents = [];
       window.__PRIOMARK_BRIDGE__.listen("vault-changed", (event) => window.__vaultE2eEvents.push(event))
         .then(() => done(true), (error) => done(String(error)));`,
    );
    expect(subscribed).toBe(true);
    const probe = join(defaultVault, "Tasks", "active", "watch-probe.md");
    await waitFor(
      "the page to watch its own folder",
      async () => {
        writeFileSync(probe, "probe\n");
        unlinkSync(probe);
        await sleep(1500);
        return (await events()).length > 0;
      },
      60000,
    );
  });
});

describe("the layout", () => {
  it("is made in an allowed folder, and again in one removed since it was allowed", async () => {
    expect(await call("vault_ensure", { rootPath: vault })).toEqual({ ok: true, value: true });
    for (const folder of ["Tasks/active", "Tasks/completed", "Archive", ".priomark/trash"]) {
      expect(statSync(join(vault, folder)).isDirectory(), folder).toBe(true);
    }
    expect(await call("vault_ensure", { rootPath: vault })).toEqual({ ok: true, value: true });

    // An allowed folder that vanished is still allowed by its spelling; the layout makes
    // it anew, and the answer says it was not there.
    rmSync(removedVault, { recursive: true });
    expect(await call("vault_ensure", { rootPath: removedVault })).toEqual({ ok: true, value: false });
    expect(statSync(join(removedVault, ".priomark", "trash")).isDirectory()).toBe(true);
    expect(await call("vault_ensure", { rootPath: removedVault })).toEqual({ ok: true, value: true });
  });
});

describe("task files", () => {
  it("are written whole and read back with the SHA-256 of their bytes and their time", async () => {
    const path = "Tasks/active/water-the-plants.md";
    const text = "# Water the plants\n\nCafé ☕ — 漢字 and a\r\nCRLF line, no final newline";
    const reply = await value<VaultWriteResult>(write(path, text));
    const onDisk = readFileSync(join(vault, path));
    expect(onDisk.equals(Buffer.from(text, "utf8"))).toBe(true);
    expect(reply).toEqual({
      written: true,
      conflictPath: null,
      displacedPath: null,
      contentHash: sha256(onDisk),
      mtimeMs: mtimeMsOf(join(vault, path)),
      conflictPaths: [],
    });
    // No temporary file stays behind.
    expect(readdirSync(join(vault, "Tasks", "active"))).toEqual(["water-the-plants.md"]);

    const read = await value<NativeTaskFiles>(call("vault_read_markdown_files", { rootPath: vault }));
    expect(read).toEqual({
      files: [{ path, content: text, mtimeMs: mtimeMsOf(join(vault, path)), contentHash: sha256(onDisk) }],
      errors: [],
    });
  });

  it("keep another program's change as a conflict copy when written with a stale hash", async () => {
    const path = "Tasks/active/call-mum.md";
    const ours = "# Call mum\n\nSunday.\n";
    const theirs = "# Call mum\n\nSunday, after lunch (edited elsewhere).\n";
    const next = "# Call mum\n\nSaturday.\n";
    const first = await value<VaultWriteResult>(write(path, ours));
    expect(first.contentHash).toBe(sha256(ours));

    writeFileSync(join(vault, path), theirs);
    const before = Date.now();
    const reply = await value<VaultWriteResult>(write(path, next, first.contentHash));
    const after = Date.now();

    const copy = /^Tasks\/active\/call-mum\.conflict-(\d+)\.md$/.exec(String(reply.conflictPath));
    expect(copy, `conflict path ${String(reply.conflictPath)}`).not.toBeNull();
    const stamp = Number(copy![1]);
    expect(stamp).toBeGreaterThanOrEqual(before - 1000);
    expect(stamp).toBeLessThanOrEqual(after + 1000);
    expect(reply).toEqual({
      written: true,
      conflictPath: copy![0],
      displacedPath: null,
      contentHash: sha256(next),
      mtimeMs: mtimeMsOf(join(vault, path)),
      conflictPaths: [copy![0]],
    });
    expect(readFileSync(join(vault, path), "utf8")).toBe(next);
    expect(readFileSync(join(vault, copy![0]), "utf8")).toBe(theirs);

    // The copy is listed among the conflict copies, never among the task files.
    expect(await value<NativeTaskFiles>(call("vault_list_conflict_copies", { rootPath: vault }))).toEqual({
      files: [{ path: copy![0], content: theirs, mtimeMs: mtimeMsOf(join(vault, copy![0])), contentHash: sha256(theirs) }],
      errors: [],
    });
    const read = await value<NativeTaskFiles>(call("vault_read_markdown_files", { rootPath: vault }));
    expect(read.files.map((file) => file.path)).toEqual(["Tasks/active/call-mum.md", "Tasks/active/water-the-plants.md"]);

    // Written again with the hash it now has, no copy is made.
    const again = await value<VaultWriteResult>(write(path, ours, reply.contentHash));
    expect(again.conflictPath).toBeNull();
    expect(filesUnder(vault, "Tasks").filter((file) => file.includes(".conflict-"))).toEqual([copy![0]]);
  });

  it("go to the trash when deleted, are listed there, and are removed from it", async () => {
    const path = "Tasks/active/old-plan.md";
    const text = "# Old plan\n\nNo longer needed.\n";
    await value(write(path, text));
    const trash = join(vault, ".priomark", "trash");
    expect(readdirSync(trash)).toEqual([]);

    const before = Math.floor(Date.now() / 1000);
    expect(await call("vault_delete_task_file", { rootPath: vault, relativePath: path })).toEqual({ ok: true, value: null });
    const after = Math.floor(Date.now() / 1000);
    expect(existsSync(join(vault, path))).toBe(false);
    const names = readdirSync(trash);
    expect(names).toHaveLength(1);
    const deleted = /^old-plan--deleted-(\d+)\.md$/.exec(names[0]);
    expect(deleted, names[0]).not.toBeNull();
    expect(Number(deleted![1])).toBeGreaterThanOrEqual(before - 1);
    expect(Number(deleted![1])).toBeLessThanOrEqual(after + 1);
    expect(readFileSync(join(trash, names[0]), "utf8")).toBe(text);

    // A task file already gone is no error, and nothing more lands in the trash.
    expect(await call("vault_delete_task_file", { rootPath: vault, relativePath: path })).toEqual({ ok: true, value: null });
    expect(readdirSync(trash)).toEqual(names);

    expect(await call("vault_list_trash", { rootPath: vault })).toEqual({ ok: true, value: [{ name: names[0], content: text }] });
    expect(await call("vault_remove_trash_file", { rootPath: vault, name: names[0] })).toEqual({ ok: true, value: null });
    expect(readdirSync(trash)).toEqual([]);
    expect(await call("vault_list_trash", { rootPath: vault })).toEqual({ ok: true, value: [] });
    // Removing what is no longer there is no error either.
    expect(await call("vault_remove_trash_file", { rootPath: vault, name: names[0] })).toEqual({ ok: true, value: null });
  });
});

describe("an edit by another program", () => {
  it("reaches the page as one vault-changed event; metadata and conflict copies do not", async () => {
    const task = join(vault, "Tasks", "active", "water-the-plants.md");
    // A focus change in between makes the page watch its own folder again; only then is
    // the attempt repeated.
    for (let attempt = 1; ; attempt++) {
      const focus = await focusCount();
      expect(await call("vault_watch", { rootPath: vault })).toEqual({ ok: true, value: null });
      await session().execute("window.__vaultE2eEvents.length = 0;");

      // Neither the metadata folder nor a conflict copy counts as a change to the tasks,
      // and the folder watched before is watched no more.
      const probe = join(defaultVault, "Tasks", "active", "watch-probe.md");
      writeFileSync(probe, "probe\n");
      unlinkSync(probe);
      writeFileSync(join(vault, ".priomark", "matrices.json"), `{"attempt":${attempt}}`);
      writeFileSync(join(vault, ".priomark", "trash", "x--deleted-1.md"), "trashed elsewhere\n");
      writeFileSync(join(vault, "Tasks", "active", `call-mum.conflict-${attempt}.md`), "a copy\n");
      writeFileSync(join(vault, "Tasks", "active", "notes.txt"), "not a task\n");

      // The task edit comes later and must be reported; the watcher delivers in the order
      // the paths went quiet, so an event for anything above would come before its event.
      writeFileSync(task, `# Water the plants\n\nEdited elsewhere (${attempt}).\n`);
      const seen = await waitFor("the vault-changed event", async () => (await events()).length > 0, EVENT_TIMEOUT_MS).catch(() => false);
      const afterEdit = await events();
      // A later edit of another task, once that event is in: anything more the first edit
      // gave would come before this one's event.
      const later = join(vault, "Tasks", "active", `later-edit-${attempt}.md`);
      writeFileSync(later, "# Later edit\n");
      const seenLater = await waitFor("the later edit's event", async () => (await events()).length > afterEdit.length, EVENT_TIMEOUT_MS).catch(() => false);
      if ((await focusCount()) !== focus && attempt < 3) continue;

      expect(seen).toBe(true);
      expect(afterEdit.map((e) => [e.event, e.payload])).toEqual([["vault-changed", null]]);
      expect(seenLater).toBe(true);
      expect((await events()).map((e) => [e.event, e.payload])).toEqual([
        ["vault-changed", null],
        ["vault-changed", null],
      ]);
      break;
    }
    // The new text is what the next read gives.
    const read = await value<NativeTaskFiles>(call("vault_read_markdown_files", { rootPath: vault }));
    const file = read.files.find((f) => f.path === "Tasks/active/water-the-plants.md");
    expect(file?.contentHash).toBe(sha256(readFileSync(task)));
    for (const name of readdirSync(join(vault, "Tasks", "active"))) {
      if (/^call-mum\.conflict-\d\.md$|^notes\.txt$|^later-edit-\d\.md$/.test(name)) unlinkSync(join(vault, "Tasks", "active", name));
    }
    rmSync(join(vault, ".priomark", "trash", "x--deleted-1.md"));
  });
});

describe("paths leading out of the folder", () => {
  const escapeDir = () => join(vault, "Tasks", "active", "escape");
  const escapeFile = () => join(vault, "Tasks", "active", "victim-link.md");

  beforeAll(() => {
    symlinkSync(outside, escapeDir());
    symlinkSync(join(outside, "victim.md"), escapeFile());
  });

  afterAll(() => {
    for (const link of [escapeDir(), escapeFile()]) if (lstatSync(link, { throwIfNoEntry: false })) unlinkSync(link);
  });

  it("are refused with the exact sentences, and nothing outside is touched", async () => {
    const up = "Tasks/../../../outside/victim.md";
    const back = "Tasks\\..\\..\\..\\outside\\victim.md";
    const viaDir = "Tasks/active/escape/victim.md";
    const viaFile = "Tasks/active/victim-link.md";
    const newViaDir = "Tasks/active/escape/new.md";
    const leaves = (relative: string) => `Path leaves the vault through a link: ${join(vault, relative)}`;
    const unsafe = (relative: string) => `Unsafe path component in: ${relative}`;
    const notInTrash = (name: string) => `${name} is not a file in the trash.`;
    const content = "# Overwritten?\n";

    const cases: [string, string, Record<string, unknown>, string][] = [
      ["write up the tree", "vault_write_text_file", { relativePath: up, content }, unsafe(up)],
      ["write with backslashes", "vault_write_text_file", { relativePath: back, content }, unsafe(back)],
      ["write an absolute path", "vault_write_text_file", { relativePath: "/Tasks/victim.md", content }, "Path must be relative: /Tasks/victim.md"],
      ["write through a linked folder", "vault_write_text_file", { relativePath: viaDir, content }, leaves(viaDir)],
      ["write a new file through a linked folder", "vault_write_text_file", { relativePath: newViaDir, content }, leaves(newViaDir)],
      ["write through a linked file", "vault_write_text_file", { relativePath: viaFile, content }, leaves(viaFile)],
      [
        "move from a linked folder",
        "vault_write_text_file",
        { relativePath: "Tasks/active/moved.md", previousPath: viaDir, content },
        leaves(viaDir),
      ],
      ["move from up the tree", "vault_write_text_file", { relativePath: "Tasks/active/moved.md", previousPath: up, content }, unsafe(up)],
      ["delete up the tree", "vault_delete_task_file", { relativePath: up }, unsafe(up)],
      ["delete with backslashes", "vault_delete_task_file", { relativePath: back }, unsafe(back)],
      ["delete an absolute path", "vault_delete_task_file", { relativePath: "/Tasks/victim.md" }, "Path must be relative: /Tasks/victim.md"],
      ["delete through a linked folder", "vault_delete_task_file", { relativePath: viaDir }, leaves(viaDir)],
      ["delete through a linked file", "vault_delete_task_file", { relativePath: viaFile }, leaves(viaFile)],
      ["remove from the trash up the tree", "vault_remove_trash_file", { name: "../../../outside/victim.md" }, notInTrash("../../../outside/victim.md")],
      ["remove from the trash with backslashes", "vault_remove_trash_file", { name: "..\\victim.md" }, notInTrash("..\\victim.md")],
      [
        "remove an absolute path from the trash",
        "vault_remove_trash_file",
        { name: join(outside, "victim.md") },
        notInTrash(join(outside, "victim.md")),
      ],
      [
        "open an absolute path",
        "vault_open_markdown_file",
        { relativePath: join(outside, "victim.md") },
        `Path must be relative: ${join(outside, "victim.md")}`,
      ],
      ["open up the tree", "vault_open_markdown_file", { relativePath: "../../outside/victim.md" }, unsafe("../../outside/victim.md")],
      ["reveal through a linked file", "vault_reveal_task_file", { relativePath: viaFile }, leaves(viaFile)],
    ];

    const outsideBefore = snapshot(outside);
    const rootTaskFolder = existsSync("/Tasks");
    const vaultBefore = snapshot(vault);
    for (const [what, cmd, args, error] of cases) {
      const full = cmd === "vault_write_text_file" ? { previousPath: null, expectedContentHash: null, ...args } : args;
      expect(await call(cmd, { rootPath: vault, ...full }), what).toEqual({ ok: false, error });
    }
    expect(snapshot(outside)).toEqual(outsideBefore);
    expect(snapshot(vault)).toEqual(vaultBefore);
    expect(existsSync("/Tasks")).toBe(rootTaskFolder);

    // Reading neither follows a linked file nor enters a linked folder.
    const read = await value<NativeTaskFiles>(call("vault_read_markdown_files", { rootPath: vault }));
    expect(read.files.map((file) => file.path)).toEqual(["Tasks/active/call-mum.md", "Tasks/active/water-the-plants.md"]);
    expect(read.errors).toEqual([]);
  });

  it("are refused when a folder of the layout is a link out of the task folder", async () => {
    const archive = join(vault, "Archive");
    const trash = join(vault, ".priomark", "trash");
    rmSync(archive, { recursive: true });
    rmSync(trash, { recursive: true });
    symlinkSync(outside, archive);
    symlinkSync(outside, trash);
    try {
      const outsideBefore = snapshot(outside);
      const task = "Tasks/active/call-mum.md";
      const taskBefore = readFileSync(join(vault, task));
      const cases: [string, Record<string, unknown>, string][] = [
        ["vault_read_markdown_files", {}, `Path leaves the vault through a link: ${archive}`],
        ["vault_list_conflict_copies", {}, `Path leaves the vault through a link: ${archive}`],
        ["vault_list_trash", {}, `Path leaves the vault through a link: ${trash}`],
        // The name is a plain trash name; the trash itself leads out.
        ["vault_remove_trash_file", { name: "victim.md" }, `Path leaves the vault through a link: ${trash}`],
        ["vault_delete_task_file", { relativePath: task }, `Path leaves the vault through a link: ${trash}`],
        ["vault_ensure", {}, `Path leaves the vault through a link: ${archive}`],
      ];
      for (const [cmd, args, error] of cases) {
        expect(await call(cmd, { rootPath: vault, ...args }), cmd).toEqual({ ok: false, error });
      }
      expect(snapshot(outside)).toEqual(outsideBefore);
      // The task whose trash leads out stays where it was.
      expect(readFileSync(join(vault, task)).equals(taskBefore)).toBe(true);
    } finally {
      unlinkSync(archive);
      unlinkSync(trash);
      mkdirSync(archive);
      mkdirSync(trash);
    }
  });
});

describe("a folder that was never allowed", () => {
  it("is refused by every command with the permission sentence, and nothing in it changes", async () => {
    const before = snapshot(outside);
    for (const [cmd, args] of ON_A_ROOT) {
      expect(await call(cmd, { rootPath: outside, ...args }), cmd).toEqual({ ok: false, error: notAllowed(outside) });
    }
    // Spellings that reach an allowed folder only by walking up are refused as well.
    const roundabout = [`${vault}/Tasks/..`, `${vault}/../My Tasks`, `${vault}/./`, `${outside}/../elsewhere/My Tasks`];
    for (const path of roundabout) {
      expect(await call("vault_write_text_file", { rootPath: path, relativePath: "Tasks/x.md", content: "x" }), path).toEqual({
        ok: false,
        error: notPlain(path),
      });
    }
    expect(await call("vault_ensure", { rootPath: "elsewhere/My Tasks" })).toEqual({ ok: false, error: "Vault path must be absolute." });
    expect(snapshot(outside)).toEqual(before);
    expect(existsSync(join(vault, "Tasks", "x.md"))).toBe(false);
  });
});
