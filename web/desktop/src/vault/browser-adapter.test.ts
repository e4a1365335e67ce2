import { buildTask } from "../../../core";
import fixture from "../../../markdown-store/testing/vault-fixture.json";
import { canonicalTaskPath, serializeTaskFile } from "../../../markdown-store";
import { browserVaultFiles, browserVaultSupported, createBrowserVault } from "./browser-adapter";
import { createMemoryFolder, createMemoryVault } from "./memory-folder";
import { outsideFilesOver } from "./outside-files";

const clock = () => new Date("2024-05-01T09:30:00.000Z");

function taskFile(id: string, title: string) {
  const task = buildTask({ id, title, createdAt: "2024-05-01T09:30:00.000Z" }, clock);
  return { task, path: canonicalTaskPath(task, clock), text: serializeTaskFile(task) };
}

async function openMemory(options: Parameters<typeof createMemoryVault>[0] = {}) {
  const vault = createMemoryVault(options);
  const outside = outsideFilesOver(vault.folder);
  return { vault, outside, open: () => vault.operations.openVault({}) };
}

describe("the browser vault", () => {
  it("names trash copies with milliseconds and counts up within one millisecond", async () => {
    const { vault, outside, open } = await openMemory({ now: () => 1714555800123 });
    await outside.write("Tasks/active/x.md", taskFile("a", "A").text);
    await outside.write("Tasks/completed/x.md", taskFile("b", "B").text);
    const { root, tasks } = await open();
    for (const task of tasks) await vault.operations.trashTask(root, task);
    expect(await outside.list(".priomark/trash")).toEqual(["x--deleted-1714555800123-2.md", "x--deleted-1714555800123.md"]);
  });

  it("keeps a file moved only in letter case on a folder that ignores case", async () => {
    const { vault, outside, open } = await openMemory({ ignoreCase: true });
    const { path, text } = taskFile("a", "Keep");
    const spelled = path.replace("Tasks/active/", "Tasks/Active/");
    await outside.write(spelled, text);
    const { root, tasks } = await open();
    expect(tasks[0].path).toBe(spelled);
    const result = await vault.operations.writeTask(root, { ...tasks[0], quadrant: 1 }, { tasks, errors: [] });
    expect(result.errors).toEqual([]);
    expect(new TextDecoder().decode((await outside.read(path)) ?? new Uint8Array())).toContain("quadrant: 1\n");
  });

  it("names the file it checked when the previous one is gone", async () => {
    const { vault, outside, open } = await openMemory({ now: () => 7 });
    const { path, text } = taskFile("a", "Moved");
    await outside.write(path, text);
    const { root, tasks } = await open();
    const stale = { ...tasks[0], path: "Tasks/active/old-name.md", contentHash: "0".repeat(64) };
    const result = await vault.operations.writeTask(root, stale, { tasks, errors: [] });
    expect(result.errors).toEqual([
      `External change detected for ${path}. Preserved the external version at ${path.replace(/\.md$/, ".conflict-7.md")}. Saved the app version at ${path}.`,
    ]);
  });

  it("lists a copy whose bytes are not UTF-8 without making it a task, and keeps its bytes", async () => {
    const { vault, outside, open } = await openMemory();
    const bytes = new Uint8Array([...new TextEncoder().encode(taskFile("a", "A").text), 0xff, 0x0a]);
    const copy = "Tasks/active/a.conflict-1.md";
    await outside.write(copy, bytes);
    const { root } = await open();
    const [entry] = await vault.operations.listConflictCopies(root);
    expect(entry).toMatchObject({
      path: copy,
      task: null,
      error: "Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.",
    });
    await expect(vault.operations.keepConflictCopy(root, entry)).rejects.toThrow("not UTF-8");
    await vault.operations.discardConflictCopy(root, entry);
    const [trashed] = await outside.list(".priomark/trash");
    expect(await outside.read(`.priomark/trash/${trashed}`)).toEqual(bytes);
    expect((await vault.operations.listTrash(root))[0]).toMatchObject({ task: null, error: entry.error });
  });

  it("cannot read or write tasks without a digest", async () => {
    const { vault, outside, open } = await openMemory({ subtle: null });
    await outside.write("Tasks/active/a.md", taskFile("a", "A").text);
    const { root, errors } = await open();
    const noCrypto =
      "This browser cannot check a task file for changes before saving it, so tasks cannot be saved here.";
    expect(errors).toEqual([`Tasks/active/a.md: ${noCrypto}`]);
    await expect(vault.operations.createTask(root, { title: "B" }, clock, { tasks: [], errors: [] })).rejects.toThrow(
      noCrypto,
    );
  });

  it("refuses trash names and paths that leave their folder", async () => {
    const files = browserVaultFiles(createMemoryFolder());
    for (const name of ["../x.md", ".x.md", "x.txt", "sub/x.md", ""]) {
      await expect(files.removeTrashFile(name)).rejects.toThrow(`${name} is not a file in the trash.`);
    }
    await expect(
      files.writeTextFile({ relativePath: "Tasks/../x.md", content: "", previousPath: "", expectedContentHash: "" }),
    ).rejects.toThrow("Not a task file: Tasks/../x.md");
  });

  it("refuses a matrix list that is not UTF-8 or too large", async () => {
    const folder = createMemoryFolder();
    const outside = outsideFilesOver(folder);
    const files = browserVaultFiles(folder);
    await outside.write(".priomark/matrices.json", new Uint8Array([0x7b, 0xff]));
    await expect(files.readMatrices()).rejects.toThrow(".priomark/matrices.json: Task file is not UTF-8 text");
    await outside.write(".priomark/matrices.json", " ".repeat(262_145));
    await expect(files.readMatrices()).rejects.toThrow(".priomark/matrices.json is not a matrix list this app wrote.");
  });

  it("opens nothing when the picker is cancelled", async () => {
    const cancelled = new DOMException("The user aborted a request.", "AbortError");
    const vault = createBrowserVault({ pickFolder: () => Promise.reject(cancelled) });
    await expect(vault.operations.openVault({})).rejects.toBe(cancelled);
  });

  it("is offered only with a directory picker and a digest", () => {
    expect(browserVaultSupported()).toBe(false);
    const scope = globalThis as { showDirectoryPicker?: unknown };
    scope.showDirectoryPicker = () => undefined;
    try {
      expect(browserVaultSupported()).toBe(true);
    } finally {
      delete scope.showDirectoryPicker;
    }
  });

  it("hashes the exact bytes of a file, as the native store does", async () => {
    const folder = createMemoryFolder();
    const outside = outsideFilesOver(folder);
    const bytesOf = (hex: string) => new Uint8Array((hex.match(/../g) ?? []).map((pair) => Number.parseInt(pair, 16)));
    for (const [index, { bytes }] of fixture.hashes.entries()) await outside.write(`Tasks/active/${index}.md`, bytesOf(bytes));
    const read = await browserVaultFiles(folder).readTaskFiles();
    const hashes = fixture.hashes.map(({ sha256 }, index) => read.files.find((file) => file.path === `Tasks/active/${index}.md`)?.contentHash ?? sha256);
    expect(hashes).toEqual(fixture.hashes.map(({ sha256 }) => sha256));
    // The one file that is not UTF-8 is reported instead of read.
    expect(read.files).toHaveLength(fixture.hashes.length - 1);
  });
});
