// Task files changed by another program while the app runs: a change written between the
// app's read and its write is kept as a conflict copy and reported, and the user settles it
// through the window.
import { existsSync, linkSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { Board, defaultVaultOpened } from "./board";
import { appForThisFile, waitFor } from "./harness";
import { filesUnder, readTaskFile } from "./vault-files";

const running = appForThisFile();
let board: Board;

beforeAll(async () => {
  board = new Board(running.app, await defaultVaultOpened(running.app));
});

// The title of a task file replaced in its frontmatter and its heading, as an editor would.
function retitled(text: string, from: string, to: string): string {
  return text.replace(`\ntitle: ${from}\n`, `\ntitle: ${to}\n`).replace(`\n# ${from}\n`, `\n# ${to}\n`);
}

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
    const copies = filesUnder(board.vault, "Tasks").filter((path) => path.includes(".conflict-"));
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatch(new RegExp(`^${folder}${stem}\\.conflict-\\d{13}(-\\d+)?\\.md$`));
    expect(readFileSync(join(board.vault, copies[0]), "utf8")).toBe(outsideText);
    expect(existsSync(join(board.vault, before.path))).toBe(false);

    const lines = await waitFor("the error band", async () => {
      const shown = await board.errorBandLines();
      return shown.length > 0 ? shown : undefined;
    });
    expect(lines).toContain(
      `External change detected for ${before.path}. Preserved the external version at ${copies[0]}. Saved the app version at ${saved.path}.`,
    );
    await board.waitForRowIn("Pay the rent on Friday", 1);
    await running.app.settledScreenshot("outside-conflict-band.png");

    // The band offers the review; the dialog compares the copy with the task.
    await running.app.click(await running.app.findByText(".error-band button", "Review conflict copies..."));
    await running.app.find(".conflict-card");
    const compared = await running.app.execute<string>(`return document.querySelector(".conflict-card").textContent;`);
    expect(compared).toContain("Pay the rent today");
    expect(compared).toContain("Pay the rent on Friday");
    await running.app.settledScreenshot("outside-conflict-dialog.png");
    const trashedBefore = board.trashNames();
    await running.app.click(await running.app.findByText(".conflict-card button", "Keep this copy"));

    // The copy's version becomes the task, at its canonical name; the copy goes to the trash.
    const kept = await board.fileWhere(id, "kept from the copy", (file) => file.frontmatter.title === "Pay the rent today");
    expect(readTaskFile(board.vault, kept.path).frontmatter.created).toBe(before.frontmatter.created);
    await waitFor("the copy to leave the folder", () => !existsSync(join(board.vault, copies[0])));
    const trashed = await board.newTrashFile(trashedBefore);
    expect(trashed).toMatch(new RegExp(`^${stem}\\.conflict-\\d{13}(-\\d+)?--deleted-\\d{10}(-\\d+)?\\.md$`));
    await running.app.findByText(".modal-card .status-line", "There are no conflict copies.");
    await running.app.click(await running.app.findByText(".modal-card button", "Close"));
    await board.waitForRowIn("Pay the rent today", 1);
  });
});
