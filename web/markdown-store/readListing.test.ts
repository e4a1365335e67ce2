import { describe, expect, it } from "vitest";
import { buildTask, type Clock } from "../core";
import { parseFilesAhead, readVaultListing, type StoredFile, type StoredPart, type VaultFiles } from "./operations";
import { serializeTaskFile } from "./taskFile";
import { parseFrontmatter } from "./yaml";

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

describe("a file sent as the body after its frontmatter", () => {
  it("is read as the same task as the whole file", async () => {
    // No content hash, so that neither read takes the other's record.
    const whole = { ...file("e", "Echo"), contentHash: "" };
    const close = whole.content.indexOf("\n---\n", 4);
    const sent: StoredFile = {
      ...whole,
      content: whole.content.slice(close + 5),
      frontmatter: parseFrontmatter(whole.content.slice(4, close)),
      bodyOnly: true,
    };
    const [fromBody] = (await readVaultListing(vault({ files: [sent] }), clock)).tasks;
    const [fromWhole] = (await readVaultListing(vault({ files: [whole] }), clock)).tasks;
    expect(fromBody.frontmatterText).toBeNull();
    expect({ ...fromBody, frontmatterText: fromWhole.frontmatterText }).toEqual(fromWhole);
  });
});

describe("a read that comes in parts", () => {
  // The files after the first ones, handed over part by part as a large folder's read does.
  function inParts(first: StoredFile[], later: (StoredPart | Error)[], errors: string[] = []): VaultFiles {
    const rest = {
      async *[Symbol.asyncIterator]() {
        for (const part of later) {
          if (part instanceof Error) throw part;
          yield part;
        }
      },
    };
    return { readTaskFiles: async () => ({ files: first, errors, rest }) } as unknown as VaultFiles;
  }

  it("lists the tasks of every part in order, with the same errors as one whole read", async () => {
    const files = [file("a", "Alpha"), file("b", "Bravo"), file("c", "Charlie"), file("d", "Delta"), file("e", "Echo")];
    // A broken file in a later part, a second copy of a task from the first part, and
    // files that could not be read in the first part and in a later one.
    files[3] = { ...files[3], content: "no frontmatter" };
    const copy = { ...file("a", "Alpha"), path: "Tasks/completed/a.md" };
    const readLines = ["Tasks/x.md: unreadable", "Tasks/y.md: unreadable"];
    const whole = await readVaultListing(
      { readTaskFiles: async () => ({ files: [...files, copy], errors: readLines }) } as unknown as VaultFiles,
      clock,
    );
    const parted = await readVaultListing(
      inParts(
        files.slice(0, 2),
        [
          { files: files.slice(2, 4), errors: [] },
          { files: [files[4], copy], errors: [readLines[1]] },
        ],
        [readLines[0]],
      ),
      clock,
    );
    expect(parted).toEqual(whole);
    expect(parted.tasks.map((task) => task.id)).toEqual(["a", "b", "c", "e"]);
    // The read's lines first, then the broken file's, then the second copy's.
    expect(parted.errors.slice(0, 2)).toEqual(readLines);
    expect(parted.errors).toHaveLength(4);
  });

  it("fails as a whole when a later part cannot be had", async () => {
    const failed = readVaultListing(inParts([file("f", "Foxtrot")], [new Error("This read of the task folder is no longer kept.")]), clock);
    await expect(failed).rejects.toThrow("This read of the task folder is no longer kept.");
  });
});

describe("files parsed before the listing takes them", () => {
  const later: Clock = () => new Date("2025-03-11T09:00:00.000Z");
  const broken = (f: StoredFile) => Object.assign(f, { content: "no frontmatter" });

  // Each case: what the listing is given after the file was parsed ahead with `clock`, and
  // whether it takes the record made then. The file's text is broken after that parse, so
  // a listing that parses it again reports it.
  it.each([
    ["the very file, read with the same clock", (f: StoredFile) => [broken(f), clock] as const, true],
    ["the very file, read with another clock", (f: StoredFile) => [broken(f), later] as const, false],
    ["a copy of the file", (f: StoredFile) => [broken({ ...f }), clock] as const, false],
  ])("%s", async (name, given, taken) => {
    const ahead = file(`ahead ${name}`, "Alpha", 1, "");
    parseFilesAhead([ahead], clock);
    const [listed, listClock] = given(ahead);
    const listing = await readVaultListing(vault({ files: [listed] }), listClock);
    if (taken) {
      expect(listing).toMatchObject({ tasks: [{ title: "Alpha", path: listed.path, mtimeMs: 1 }], errors: [] });
    } else {
      expect(listing).toEqual({ tasks: [], errors: [`${listed.path}: Task file is missing YAML frontmatter.`] });
    }
  });

  it("leaves a file that cannot be parsed to the listing, which reports it once", async () => {
    const bad = broken(file("ahead-bad", "Bravo"));
    parseFilesAhead([bad], clock);
    const listing = await readVaultListing(vault({ files: [bad] }), clock);
    expect(listing).toEqual({ tasks: [], errors: [`${bad.path}: Task file is missing YAML frontmatter.`] });
  });
});
