// The vault contract on the desktop adapter over the real native commands, through the
// windowless command host of the native build. The host is built before the web tests
// run; a developer who has not built it sees these tests skipped, CI sees them fail.

import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { buildTask } from "../../../core";
import { serializeTaskFile } from "../../../markdown-store";
import { describeVaultContract } from "../../../markdown-store/contract/describeVaultContract";
import { installBridge } from "../bridge/bridge";
import { commandHostBuilt, commandHostPath, NativeHostBridge } from "../bridge/native-host-bridge";
import { createVaultFacade, desktopOperations } from "./desktop-adapter";
import { FIRST_READ_PART, READ_PART } from "./early-read";

if (commandHostBuilt() || process.env.CI) {
  describeVaultContract("desktop adapter over the native commands", async () => {
    const temp = await mkdtemp(join(tmpdir(), "priomark-contract-"));
    const home = join(temp, "home");
    const bridge = new NativeHostBridge({ home, dataHome: join(temp, "data") });
    installBridge(bridge);
    // A default vault folder is always allowed, so no folder needs approving first.
    const root = join(home, "Documents", "Priomark AI");
    const at = (path: string) => join(root, path);
    return {
      operations: desktopOperations,
      openOptions: { rootPath: root, trusted: true },
      outside: {
        async write(path, content) {
          await mkdir(dirname(at(path)), { recursive: true });
          await writeFile(at(path), content);
        },
        read: (path) => readFile(at(path)).then((b) => new Uint8Array(b), () => null),
        remove: (path) => rm(at(path), { force: true }),
        makeFolder: (path) => mkdir(at(path), { recursive: true }).then(() => undefined),
        folderExists: (path) => stat(at(path)).then((s) => s.isDirectory(), () => false),
        async list(folder) {
          const entries = await readdir(at(folder), { withFileTypes: true }).catch(() => []);
          return entries.filter((e) => e.isFile()).map((e) => e.name).sort();
        },
      },
      async dispose() {
        installBridge(undefined);
        await bridge.close();
        await rm(temp, { recursive: true, force: true });
      },
    };
  });

  describe("a large folder over the native commands", () => {
    it("is read in parts that together are the whole folder, and the native side lets the read go", async () => {
      const temp = await mkdtemp(join(tmpdir(), "priomark-parts-"));
      const home = join(temp, "home");
      const bridge = new NativeHostBridge({ home, dataHome: join(temp, "data") });
      const calls: Record<string, unknown>[] = [];
      installBridge({
        invoke: (cmd, args = {}) => {
          if (cmd === "vault_read_markdown_files") calls.push(args);
          return bridge.invoke(cmd, args);
        },
        listen: () => bridge.listen(),
      });
      try {
        const root = join(home, "Documents", "Priomark AI");
        const folder = join(root, "Tasks", "active");
        await mkdir(folder, { recursive: true });
        // Enough files for a first part and three more, the last of them short.
        const count = FIRST_READ_PART + 2 * READ_PART + 2;
        const ids = Array.from({ length: count }, (_, index) => `task-${String(index).padStart(5, "0")}`);
        const made = () => new Date("2025-03-10T09:00:00.000Z");
        await Promise.all(
          ids.map((id) => writeFile(join(folder, `${id}.md`), serializeTaskFile(buildTask({ id, title: id, quadrant: 1 }, made)))),
        );
        await writeFile(join(folder, "zz-broken.md"), "no frontmatter\n");
        // Files that cannot be read as text, in the first part and in a later one: each
        // gives a line instead of a file, so those parts hold one file fewer.
        const unreadable = ["task-00500-latin1.md", "task-04000-latin1.md"];
        for (const name of unreadable) await writeFile(join(folder, name), Buffer.from([0x63, 0x61, 0x66, 0xe9]));

        const listing = await createVaultFacade().readVaultTasks({ kind: "desktop", path: root });
        expect(listing.tasks.map((task) => task.id)).toEqual(ids);
        expect(listing.errors).toEqual([
          ...unreadable.map((name) => `Tasks/active/${name}: Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.`),
          "Tasks/active/zz-broken.md: Task file is missing YAML frontmatter.",
        ]);

        const readId = (calls[1] ?? {}).readId;
        expect(typeof readId).toBe("number");
        expect(calls).toEqual([
          { rootPath: root, count: FIRST_READ_PART, nextCount: READ_PART },
          ...[FIRST_READ_PART, FIRST_READ_PART + READ_PART, FIRST_READ_PART + 2 * READ_PART].map((from) => ({
            rootPath: root,
            readId,
            from,
            count: READ_PART,
          })),
        ]);
        await expect(bridge.invoke("vault_read_markdown_files", { rootPath: root, readId, from: 0, count: 1 })).rejects.toBe(
          "This read of the task folder is no longer kept. Read the folder again.",
        );
      } finally {
        installBridge(undefined);
        await bridge.close();
        await rm(temp, { recursive: true, force: true });
      }
    });
  });
} else {
  describe("desktop adapter over the native commands", () => {
    it.skip(`needs the command host at ${commandHostPath()} (build the native side first)`, () => {});
  });
}
