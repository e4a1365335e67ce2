// A task folder kept in git: a pull that leaves a task file with conflict markers shows the
// file as unreadable, the app writes nothing over it, and the resolved file is read again.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { Board, defaultVaultOpened } from "./board";
import { appForThisFile, waitFor } from "./harness";

const running = appForThisFile();
let board: Board;

beforeAll(async () => {
  board = new Board(running.app, await defaultVaultOpened(running.app));
});

function git(folder: string, ...args: string[]): string {
  return execFileSync("git", ["-c", "user.name=Tester", "-c", "user.email=t@example.com", "-c", "init.defaultBranch=main", ...args], {
    cwd: folder,
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
  });
}

const SENTENCE =
  "Task file holds unresolved merge-conflict markers, so the app leaves it unchanged. Resolve the conflict in the file to open it.";

describe("a task folder kept in git", () => {
  it("shows a pulled conflict, refuses to write over it, and reads it again once resolved", async () => {
    const made = await board.addThroughPlus(2, "Call the landlord");
    const spare = mkdtempSync(join(tmpdir(), "priomark-git-"));
    const remote = join(spare, "remote.git");
    const other = join(spare, "other");
    git(spare, "init", "--bare", remote);
    git(board.vault, "init");
    git(board.vault, "add", "-A");
    git(board.vault, "commit", "-m", "tasks");
    git(board.vault, "remote", "add", "origin", remote);
    git(board.vault, "push", "-u", "origin", "main");
    git(spare, "clone", remote, other);

    // The other clone moves the task to Do First and pushes.
    const otherFile = join(other, made.path);
    writeFileSync(otherFile, readFileSync(otherFile, "utf8").replace("\nquadrant: 2\n", "\nquadrant: 1\n"));
    git(other, "commit", "-am", "do it first");
    git(other, "push");

    // This side moves it to Delegate and commits, then pulls.
    const file = join(board.vault, made.path);
    writeFileSync(file, readFileSync(file, "utf8").replace("\nquadrant: 2\n", "\nquadrant: 3\n"));
    git(board.vault, "commit", "-am", "delegate it");
    let pulled = "";
    try {
      git(board.vault, "pull", "--no-rebase");
    } catch (error) {
      pulled = String((error as { stdout?: string }).stdout ?? error);
    }
    expect(pulled).toContain("CONFLICT");
    const asGitLeftIt = readFileSync(file);
    expect(asGitLeftIt.toString()).toContain("<<<<<<< HEAD\nquadrant: 3\n=======\nquadrant: 1\n>>>>>>> ");

    await waitFor("the board's message", async () => (await board.errorBandLines()).includes(`${made.path}: ${SENTENCE}`));
    await board.waitForRowIn("Call the landlord", null);
    await running.app.settledScreenshot("merge-conflict-reported.png");

    // An edit the page still held from before the pull is refused with the same sentence.
    const refused = await running.app.invoke("vault_write_text_file", {
      rootPath: board.vault,
      relativePath: made.path,
      content: made.text.replace("\nquadrant: 2\n", "\nquadrant: 4\n"),
      previousPath: made.path,
      expectedContentHash: createHash("sha256").update(made.text).digest("hex"),
    });
    expect(refused).toEqual({ ok: false, error: `${made.path}: ${SENTENCE}` });
    expect(readFileSync(file).equals(asGitLeftIt)).toBe(true);

    // Resolved outside and committed, the task comes back in the side kept.
    writeFileSync(file, asGitLeftIt.toString().replace(/<<<<<<< HEAD\nquadrant: 3\n=======\n(quadrant: 1\n)>>>>>>> [^\n]*\n/, "$1"));
    git(board.vault, "commit", "-am", "merged");
    await board.waitForRowIn("Call the landlord", 1);
    await running.app.settledScreenshot("merge-conflict-resolved.png");
  });
});
