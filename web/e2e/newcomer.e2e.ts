// What a new user meets first, in the real app: the add dialog's empty due date, a time
// typed into the date and reminder dialog, Escape in a task's notes, a deletion undone and
// redone, and a move across quadrants in a folder of 300 tasks.
import { beforeAll, describe, expect, it } from "vitest";
import { generatedTasks, writeVault } from "../bench/vault";
import { Board, defaultVaultOpened } from "./board";
import { appForThisFile, KEY, waitFor } from "./harness";
import { readTaskFile, taskFilePaths, type TaskFileOnDisk } from "./vault-files";

const running = appForThisFile();
let board: Board;

beforeAll(async () => {
  board = new Board(running.app, await defaultVaultOpened(running.app));
});

const idOf = (file: { frontmatter: Record<string, unknown> }) => String(file.frontmatter.id);

/** Selects all of a field's text the way a user does and types over it, key by key. */
async function typeInto(css: string, text: string): Promise<void> {
  await running.app.click(await running.app.find(css));
  await running.app.pressKeys(KEY.Control, "a");
  await running.app.typeText(text);
}

const valueOf = (css: string) => running.app.execute<string>(`return document.querySelector(arguments[0]).value;`, [css]);

describe("the add dialog of the empty matrix", () => {
  it("shows no date in its empty optional due date, and adds the task without one", async () => {
    await running.app.click(await running.app.findByText(".empty-guide-card button", "Add task"));
    const due = ".modal-card .date-time-field.is-date";
    await running.app.find(due);
    expect(await valueOf(due)).toBe("");
    await running.app.settledScreenshot("newcomer-add-empty-due.png");
    await running.app.sendKeys(await running.app.find(".modal-card input[data-autofocus]"), "Water the ferns");
    await running.app.click(await running.app.find(".modal-card button[type=submit]"));
    await running.app.waitForNone(".modal-card");
    const file = await board.fileTitled("Water the ferns");
    expect(file.frontmatter).toMatchObject({ quadrant: 1, due: null });
  });
});

describe("the date and reminder dialog", () => {
  it("takes 0930 typed into the due time as 09:30, and a typed date as that day", async () => {
    const before = await board.addThroughPlus(2, "Call the bank");
    await board.chooseFromRowMenu("Call the bank", "Date & reminder");
    const time = `.schedule-form input[aria-label="Due time value"]`;
    await typeInto(time, "0930");
    expect(await valueOf(time)).toBe("09:30");
    const date = `.schedule-form input[aria-label="Due date value"]`;
    await typeInto(date, "20300115");
    expect(await valueOf(date)).toBe("2030-01-15");
    // An untouched reminder follows the due moment.
    expect(await valueOf(`.schedule-form input[aria-label="Reminder time"]`)).toBe("2030-01-15 09:30");
    await running.app.settledScreenshot("newcomer-schedule-0930.png");
    await running.app.click(await running.app.find(".schedule-form button[type=submit]"));
    await running.app.waitForNone(".modal-card");
    const saved = await board.fileWhere(idOf(before), "due at 09:30", (file) => file.frontmatter.due_time === "09:30");
    expect(saved.frontmatter).toMatchObject({ due: "2030-01-15", reminder_enabled: true });
  });
});

describe("a task's notes", () => {
  it("close with Escape, the typed text saved and the focus back on the row", async () => {
    const before = await board.addThroughPlus(3, "Plan the trip");
    await board.focusRow("Plan the trip");
    await running.app.pressKeys(KEY.Enter);
    await running.app.sendKeys(await running.app.find(".task-notes-area"), "Book the night train.");
    await running.app.settledScreenshot("newcomer-notes-open.png");
    await running.app.pressKeys(KEY.Escape);
    await running.app.waitForNone(".task-notes-area");
    await waitFor("the focus on the row", () => board.rowHasFocus("Plan the trip"));
    const after = await board.fileWhere(idOf(before), "with its notes", (file) => file.body.includes("Book the night train."));
    expect(after.body).toBe("\n# Plan the trip\n\nBook the night train.\n");
    await running.app.settledScreenshot("newcomer-notes-closed.png");
  });
});

describe("a deletion undone and redone", () => {
  it("leaves one file in the trash, listed once", async () => {
    const before = await board.addThroughPlus(4, "Return the library books");
    const trashedBefore = board.trashNames();
    await board.deleteWithKey(before, { confirm: true });
    await running.app.execute("document.activeElement?.blur()");
    await running.app.pressKeys(KEY.Control, "z");
    await board.fileWhere(idOf(before), "back", () => true);
    await board.waitForRowIn("Return the library books", 4);
    await running.app.click(await running.app.find(`.history-btn[aria-label="Redo last undone task change"]:not([disabled])`));
    await board.waitForNoFile(idOf(before));
    await board.waitForRowIn("Return the library books", null);
    await running.app.find(`.history-btn[aria-label="Undo last task change"]:not([disabled])`);
    expect(board.trashNames().filter((name) => !trashedBefore.includes(name))).toHaveLength(1);

    await running.app.click(await running.app.find(`button[aria-label="Open settings"]`));
    await running.app.click(await running.app.findByText(".modal-card [role=tab]", "Task folder"));
    await running.app.click(await running.app.find(`.modal-card button[aria-label="Open trash"]`));
    await running.app.find(`.trash-row button[aria-label="Restore Return the library books"]`);
    const rows = await running.app.execute<string[]>(
      `return [...document.querySelectorAll(".trash-row strong")].map((e) => e.textContent);`,
    );
    expect(rows.filter((title) => title === "Return the library books")).toHaveLength(1);
    await running.app.settledScreenshot("newcomer-trash-once.png");
    await running.app.click(await running.app.findByText(".modal-card .dialog-actions button", "Close"));
    await running.app.waitForNone(".modal-card");
  });
});

describe("a move across quadrants in a folder of 300 tasks", () => {
  it("shows the new order from the first frame after the drop until the last file is written", async () => {
    writeVault(board.vault, generatedTasks(300));
    await waitFor(
      "the 300 tasks on the board",
      async () =>
        (await running.app.execute<number>(`return [...document.querySelectorAll(".task-count")].reduce((n, c) => n + Number(c.textContent), 0);`)) >= 300,
      60000,
    );
    // Each column's open tasks in board order, from the files: by position, then creation.
    const open = () =>
      taskFilePaths(board.vault)
        .map((path) => readTaskFile(board.vault, path))
        .filter((file) => file.frontmatter.status === "active" && file.frontmatter.completed !== true);
    const column = (files: TaskFileOnDisk[], quadrant: number) =>
      files
        .filter((file) => file.frontmatter.quadrant === quadrant)
        .sort((a, b) => Number(a.frontmatter.position) - Number(b.frontmatter.position) || String(a.frontmatter.created).localeCompare(String(b.frontmatter.created)))
        .map(idOf);
    const files = open();
    const [moved, ...restOfFirst] = column(files, 1);
    const second = column(files, 2);
    const firstOfColumn = (quadrant: number) =>
      running.app.execute<string | null>(`return document.querySelector('.quadrant[data-quadrant="${quadrant}"] [data-task-id]')?.getAttribute("data-task-id") ?? null;`);
    await waitFor("the board in the folder's order", async () => (await firstOfColumn(1)) === moved && (await firstOfColumn(2)) === second[0], 60000);

    // From the release of the pointer, every frame: the first two rows of both columns.
    await running.app.execute(
      `window.__frames = [];
       window.addEventListener("pointerup", () => {
         const look = () => [1, 2].map((q) =>
           [...document.querySelectorAll('.quadrant[data-quadrant="' + q + '"] [data-task-id]')]
             .slice(0, 2).map((r) => r.getAttribute("data-task-id")).join(",")).join(" | ");
         const record = () => { window.__frames.push(look()); if (!window.__stopFrames) requestAnimationFrame(record); };
         requestAnimationFrame(record);
       }, { capture: true, once: true });`,
    );
    const from = await running.app.executeForElement(`return document.querySelector('[data-task-id="${moved}"] .task-title');`);
    const onto = await running.app.rect(await running.app.find(`[data-task-id="${second[0]}"]`));
    await running.app.drag(from!, { x: Math.round(onto.x + onto.width / 2), y: Math.round(onto.y + 4) });

    // Both columns renumbered from 0, on disk.
    const expected = new Map<string, [number, number]>();
    restOfFirst.forEach((id, position) => expected.set(id, [1, position]));
    [moved, ...second].forEach((id, position) => expected.set(id, [2, position]));
    await waitFor(
      "every renumbered file",
      () => {
        const now = new Map(open().map((file) => [idOf(file), file.frontmatter]));
        return [...expected].every(([id, [quadrant, position]]) => now.get(id)?.quadrant === quadrant && now.get(id)?.position === position);
      },
      120000,
    );
    await running.app.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()));`);
    const frames = await running.app.execute<string[]>(`window.__stopFrames = true; return window.__frames;`);
    expect(new Set(frames)).toEqual(new Set([`${restOfFirst.slice(0, 2).join(",")} | ${moved},${second[0]}`]));
    await running.app.settledScreenshot("newcomer-move-300.png");
  });
});
