// The vault contract on the desktop adapter over the real native commands, through the
// windowless command host of the native build. The host is built before the web tests
// run; a developer who has not built it sees these tests skipped, CI sees them fail.

import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { describe, it } from "vitest";
import { describeVaultContract } from "../../../markdown-store/contract/describeVaultContract";
import { installBridge } from "../bridge/bridge";
import { commandHostBuilt, commandHostPath, NativeHostBridge } from "../bridge/native-host-bridge";
import { desktopOperations } from "./desktop-adapter";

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
} else {
  describe("desktop adapter over the native commands", () => {
    it.skip(`needs the command host at ${commandHostPath()} (build the native side first)`, () => {});
  });
}
