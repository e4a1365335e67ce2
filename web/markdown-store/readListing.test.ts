import { describe, expect, it } from "vitest";
import { buildTask, type Clock } from "../core";
import { readVaultListing, type StoredFile, type VaultFiles } from "./operations";
import { serializeTaskFile } from "./taskFile";

const clock: Clock = () => new Date("2025-03-10T09:00:00.000Z");

function file(id: string, title: string, mtimeMs = 1, hash = `${id}:${title}`): StoredFile {
  const content = serializeTaskFile(buildTask({ id, title, quadrant: 1 }, clock));
  return { path: `Tasks/active/${id}.md`, content, mtimeMs, contentHash: hash };
}

// A vault whose task files are whatever the test put there last.
function vault(stored: { files: StoredFile[] }): VaultFiles {
  return { readTaskFiles: async () => ({ files: stored.files, errors: [] }) } as unknown as VaultFiles;
}

describe("reading a vault again", () => {
  it("keeps the records of unchanged files and reads the changed ones anew", async () => {
    const stored = { files: [file("a", "Alpha"), file("b", "Bravo"), file("c", "Charlie")] };
    const first = await readVaultListing(vault(stored), clock);
    stored.files = [file("a", "Alpha"), file("b", "Bravo changed"), file("c", "Charlie", 2)];
    const second = await readVaultListing(vault(stored), clock);

    const byId = (listing: typeof first, id: string) => listing.tasks.find((task) => task.id === id)!;
    expect(byId(second, "a")).toBe(byId(first, "a"));
    expect(byId(second, "b").title).toBe("Bravo changed");
    // Only its time changed: a new record with the new time, the rest as read before.
    expect(byId(second, "c")).not.toBe(byId(first, "c"));
    expect(byId(second, "c")).toEqual({ ...byId(first, "c"), mtimeMs: 2 });
    expect(byId(first, "c").mtimeMs).toBe(1);
  });

  it.each([
    ["the file has no content hash", (f: StoredFile) => ({ ...f, contentHash: "" }), clock],
    ["another clock reads it", (f: StoredFile) => f, (() => new Date("2025-03-11T09:00:00.000Z")) as Clock],
  ])("parses again when %s", async (_, change, secondClock) => {
    const stored = { files: [change(file("d", "Delta"))] };
    const first = await readVaultListing(vault(stored), clock);
    const second = await readVaultListing(vault(stored), secondClock);
    expect(second.tasks[0]).not.toBe(first.tasks[0]);
    expect(second.tasks[0].title).toBe("Delta");
  });
});
