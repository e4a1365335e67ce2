// A vault folder as another program sees it, over folder handles: for tests that edit,
// delete or place files behind the app's back.

import type { OutsideFiles } from "../../../markdown-store/contract/vaultContract";
import type { VaultDirectoryHandle, VaultFileHandle } from "./browser-adapter";

function isNotFound(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === "NotFoundError";
}

export function outsideFilesOver(root: VaultDirectoryHandle): OutsideFiles {
  const encoder = new TextEncoder();

  async function folder(path: string, create: boolean): Promise<VaultDirectoryHandle | null> {
    let current = root;
    for (const name of path.split("/").filter((part) => part !== "")) {
      try {
        current = await current.getDirectoryHandle(name, { create });
      } catch (error) {
        if (isNotFound(error)) return null;
        throw error;
      }
    }
    return current;
  }

  function split(path: string): { parent: string; name: string } {
    const cut = path.lastIndexOf("/");
    return { parent: cut < 0 ? "" : path.slice(0, cut), name: path.slice(cut + 1) };
  }

  async function file(path: string): Promise<VaultFileHandle | null> {
    const { parent, name } = split(path);
    const dir = await folder(parent, false);
    if (!dir) return null;
    try {
      return await dir.getFileHandle(name);
    } catch (error) {
      if (isNotFound(error)) return null;
      throw error;
    }
  }

  return {
    async write(path, content) {
      const { parent, name } = split(path);
      const dir = (await folder(parent, true)) as VaultDirectoryHandle;
      const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
      await writable.write(typeof content === "string" ? encoder.encode(content) : content);
      await writable.close();
    },
    async read(path) {
      const handle = await file(path);
      return handle ? new Uint8Array(await (await handle.getFile()).arrayBuffer()) : null;
    },
    async remove(path) {
      const { parent, name } = split(path);
      const dir = await folder(parent, false);
      await dir?.removeEntry(name).catch((error: unknown) => {
        if (!isNotFound(error)) throw error;
      });
    },
    async makeFolder(path) {
      await folder(path, true);
    },
    async folderExists(path) {
      return (await folder(path, false)) !== null;
    },
    async list(path) {
      const dir = await folder(path, false);
      if (!dir) return [];
      const names: string[] = [];
      for await (const entry of dir.values()) if (entry.kind === "file") names.push(entry.name);
      return names.sort();
    },
  };
}
