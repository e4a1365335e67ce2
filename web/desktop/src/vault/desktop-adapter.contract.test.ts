// The vault contract every adapter must pass, run on the desktop adapter over the fake
// shell, which answers the native vault commands the way the native store does.

import { describeVaultContract } from "../../../markdown-store/contract/describeVaultContract";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import { desktopOperations } from "./desktop-adapter";

describeVaultContract("desktop adapter over the fake shell", async () => {
  const fake = new FakeBridge();
  installBridge(fake);
  const root = fake.defaultRoots()[0];
  const at = (path: string) => `${root}/${path}`;
  return {
    operations: desktopOperations,
    openOptions: { rootPath: root, trusted: true },
    outside: {
      write: async (path, content) => fake.writeFile(at(path), content),
      read: async (path) => fake.readBytes(at(path)),
      remove: async (path) => fake.removeFile(at(path)),
      makeFolder: async (path) => fake.mkdirs(at(path)),
      folderExists: async (path) => fake.isDir(at(path)),
      list: async (folder) => fake.listFolder(at(folder)),
    },
    dispose: async () => installBridge(undefined),
  };
});
