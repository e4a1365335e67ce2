// Task files changed by another program while the app runs: the window follows them once
// the folder has been quiet for a moment; a change written between the app's read and its
// write is kept as a conflict copy and reported, and the user settles it through the window.
import { existsSync, linkSync, readFileSync, renameSync, unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { Board, defaultVaultOpened } from "./board";
import { appForThisFile, waitFor } from "./harness";
import { filesUnder, readTaskFile, taskFileOf } from "./vault-files";

const running = appForThisFile();
let board: Board;

beforeAll(async () => {
  board = new Board(running.app, await defaultVaultOpened(running.app));
});

// The title of a task file replaced in its frontmatter and its heading, as an editor would.
function retitled(text: string, from: string, to: string): string {
  return text.replace(`\ntitle: ${from}\n`, `\ntitle: ${to}\n`).replace(`\n# ${from}\n`, `\n# ${to}\n`);
}

// Saves a file the way many editors do: a new file beside it, renamed over it.
function saveLikeAnEditor(path: string, text: string): void {
  writeFileSync(`${path}.editor-save`, text);
  renameSync(`${path}.editor-save`, path);
}

describe("changes made by another program", () => {
  it("show in the window, and the app's next write takes the changed file as it is", async () => {
    const before = await board.addThroughPlus(2, "Fix the bike");
    const id = String(before.frontmatter.id);
    const edited = retitled(before.text, "Fix the bike", "Fix the bike chain").replace("\nquadrant: 2\n", "\nquadrant: 3\n");
    saveLikeAnEditor(join(board.vault, before.path), edited);

    await board.waitForRowIn("Fix the bike chain", 3);
    await board.waitForRowIn("Fix the bike", null);
    await running.app.settledScreenshot("outside-edit-shown.png");

    // The re-read gave the app the new version: renaming now leaves no conflict copy.
    await board.rename("Fix the bike chain", "Fix the bike chain and bell");
    const after = await board.fileWhere(id, "renamed", (file) => file.frontmatter.title === "Fix the bike chain and bell");
    expect(after.frontmatter.quadrant).toBe(3);
    expect(filesUnder(board.vault, "Tasks").filter((path) => path.includes("fix-the-bike") && path.includes(".conflict-"))).toEqual([]);
    expect((await board.errorBandLines()).filter((line) => line.includes("Fix the bike"))).toEqual([]);
  });

  it("show a task file added to the folder and drop one deleted from it", async () => {
    const template = await board.addThroughPlus(4, "Sort the photos");
    const id = String(template.frontmatter.id);
    // Another program puts in a task of its own (a copy with a new id and title) ...
    const newId = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
    const added = retitled(template.text, "Sort the photos", "Print the photos").replace(`\nid: ${id}\n`, `\nid: ${newId}\n`);
    const addedPath = join(board.vault, "Tasks", "active", "printed-elsewhere.md");
    writeFileSync(`${addedPath}.part`, added);
    renameSync(`${addedPath}.part`, addedPath);
    await board.waitForRowIn("Print the photos", 4);

    // ... and deletes one.
    unlinkSync(join(board.vault, template.path));
    await board.waitForRowIn("Sort the photos", null);
    expect(taskFileOf(board.vault, id)).toBeUndefined();
    // A file deleted outside is no error.
    expect((await board.errorBandLines()).filter((line) => line.includes("photos"))).toEqual([]);
  });

  it("report a task file the app cannot read, and keep showing the others", async () => {
    await board.addThroughPlus(1, "Feed the cat");
    const broken = join(board.vault, "Tasks", "active", "scribbled.md");
    writeFileSync(`${broken}.part`, "Just a note, no frontmatter.\n");
    renameSync(`${broken}.part`, broken);

    const line = "Tasks/active/scribbled.md: Task file is missing YAML frontmatter.";
    await waitFor("the error band to name the file", async () => (await board.errorBandLines()).includes(line), 20000);
    await board.waitForRowIn("Feed the cat", 1);
    // The app never rewrites a file it cannot read.
    expect(readFileSync(broken, "utf8")).toBe("Just a note, no frontmatter.\n");
    unlinkSync(broken);
  });
});

describe("a file another program left where a task is about to move", () => {
  it("is kept as a displaced copy before the app saves there, and the error band says so", async () => {
    const before = await board.addThroughPlus(4, "Draft the invite");
    const id = String(before.frontmatter.id);
    // The name the task will take once renamed, already taken by someone's note.
    const future = before.path.replace("-draft-the-invite--", "-send-the-invite--");
    expect(future).not.toBe(before.path);
    const note = "A note of my own that happens to sit here.\n";
    writeFileSync(join(board.vault, `${future}.part`), note);
    renameSync(join(board.vault, `${future}.part`), join(board.vault, future));

    await board.rename("Draft the invite", "Send the invite");
    const saved = await board.fileWhere(id, "renamed", (file) => file.frontmatter.title === "Send the invite");
    expect(saved.path).toBe(future);
    expect(existsSync(join(board.vault, before.path))).toBe(false);
    const stem = future.slice(future.lastIndexOf("/") + 1, -".md".length);
    const displaced = await waitFor("the displaced copy", () =>
      filesUnder(board.vault, "Tasks").find((path) => path.includes(`/${stem}.conflict-`)),
    );
    expect(readFileSync(join(board.vault, displaced), "utf8")).toBe(note);
    await waitFor("the error band", async () =>
      (await board.errorBandLines()).includes(`Another file was already at ${future}. Preserved it at ${displaced} before saving there.`),
    );
    await board.waitForRowIn("Send the invite", 4);
    await running.app.settledScreenshot("outside-displaced-band.png");
  });
});

describe("a file changed outside between the app's read and its write", () => {
  it("is kept as a conflict copy, the error band says so, and keeping the copy makes it the task", async () => {
    const before = await board.addThroughPlus(1, "Pay the rent");
    const id = String(before.frontmatter.id);

    // Another program rewrites the file in place. It does so through a second name of the
    // same file outside the folder, so the folder watcher does not hear of it and the app
    // still holds the version it read: the race made certain, whatever the machine's speed.
    const outside = join(running.home.root, "outside-name.md");
    linkSync(join(board.vault, before.path), outside);
    const outsideText = retitled(before.text, "Pay the rent", "Pay the rent today");
    expect(outsideText).not.toBe(before.text);
    writeFileSync(outside, outsideText);

    await board.rename("Pay the rent", "Pay the rent on Friday");

    // The app's version is saved at its new name; the outside version stays beside the old one.
    const saved = await board.fileWhere(id, "saved by the app", (file) => file.frontmatter.title === "Pay the rent on Friday");
    const folder = before.path.slice(0, before.path.lastIndexOf("/") + 1);
    const stem = before.path.slice(folder.length, -".md".length);
    const copies = filesUnder(board.vault, "Tasks").filter((path) => path.startsWith(`${folder}${stem}.conflict-`));
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatch(new RegExp(`^${folder}${stem}\\.conflict-\\d{13}(-\\d+)?\\.md$`));
    expect(readFileSync(join(board.vault, copies[0]), "utf8")).toBe(outsideText);
    expect(existsSync(join(board.vault, before.path))).toBe(false);

    // The band may still show the line of an earlier write until this write's answer is in.
    const expected = `External change detected for ${before.path}. Preserved the external version at ${copies[0]}. Saved the app version at ${saved.path}.`;
    await waitFor("the error band", async () => (await board.errorBandLines()).includes(expected));
    await board.waitForRowIn("Pay the rent on Friday", 1);
    await running.app.settledScreenshot("outside-conflict-band.png");

    // The band offers the review; the dialog compares the copy with the task.
    await running.app.click(await running.app.findByText(".error-band button", "Review conflict copies..."));
    // Other copies may be listed too: this one is the card naming its path.
    const cardOf = `return [...document.querySelectorAll(".conflict-card")].find((card) => card.querySelector(".conflict-path")?.textContent === arguments[0]) ?? null;`;
    const card = await waitFor("the copy's card", () => running.app.executeForElement(cardOf, [copies[0]]));
    const compared = await running.app.execute<string>("return arguments[0].textContent;", [card]);
    expect(compared).toContain("Pay the rent today");
    expect(compared).toContain("Pay the rent on Friday");
    await running.app.settledScreenshot("outside-conflict-dialog.png");
    const trashedBefore = board.trashNames();
    await running.app.click(
      (await running.app.executeForElement(`return [...arguments[0].querySelectorAll("button")].find((b) => b.textContent === "Keep this copy");`, [card]))!,
    );

    // The copy's version becomes the task, at its canonical name; the copy goes to the trash.
    const kept = await board.fileWhere(id, "kept from the copy", (file) => file.frontmatter.title === "Pay the rent today");
    expect(readTaskFile(board.vault, kept.path).frontmatter.created).toBe(before.frontmatter.created);
    await waitFor("the copy to leave the folder", () => !existsSync(join(board.vault, copies[0])));
    const trashed = await board.newTrashFile(trashedBefore);
    expect(trashed).toMatch(new RegExp(`^${stem}\\.conflict-\\d{13}(-\\d+)?--deleted-\\d{10}(-\\d+)?\\.md$`));
    await waitFor("the card to leave the dialog", async () => (await running.app.executeForElement(cardOf, [copies[0]])) === null);
    await running.app.click(await running.app.findByText(".modal-card button", "Close"));
    await board.waitForRowIn("Pay the rent today", 1);
  });
});
