// What a user does on the board reaches the task files: adding, renaming, writing notes,
// completing, moving with the keyboard and the mouse, deleting and undoing, each checked
// on disk with a YAML reader of the test's own.
import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { Board, defaultVaultOpened } from "./board";
import { appForThisFile, KEY, waitFor } from "./harness";
import { expectedPath, filesUnder, readTaskFile, TASK_FILE_KEYS, taskFileOf } from "./vault-files";

const running = appForThisFile();
let board: Board;

const ISO_UTC = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

beforeAll(async () => {
  board = new Board(running.app, await defaultVaultOpened(running.app));
});

// The local calendar day some days from today, as YYYY-MM-DD.
function localDay(offset: number): string {
  const at = new Date();
  at.setDate(at.getDate() + offset);
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, "0")}-${String(at.getDate()).padStart(2, "0")}`;
}

function idOf(file: { frontmatter: Record<string, unknown> }): string {
  return String(file.frontmatter.id);
}

describe("adding a task", () => {
  it.each([
    ["the quadrant's plus button", 2, "Buy oat milk"],
    ["Ctrl+N", 1, "Renew the passport"],
  ])("through %s writes a new task file at its canonical path", async (how, quadrant, title) => {
    if (how === "Ctrl+N") {
      // The window-wide command wants the focus outside any field.
      await running.app.execute("document.activeElement?.blur()");
      await running.app.pressKeys(KEY.Control, "n");
      await running.app.sendKeys(await running.app.find(`.quadrant[data-quadrant="1"] .inline-task-input`), title + KEY.Enter);
    } else {
      await running.app.click(await running.app.find(`.quadrant[data-quadrant="${quadrant}"] .quadrant-add`));
      await running.app.sendKeys(await running.app.find(".inline-task-input"), title + KEY.Enter);
    }
    const file = await board.fileTitled(title);

    expect(file.keys).toEqual(TASK_FILE_KEYS);
    const fm = file.frontmatter;
    expect(fm).toMatchObject({
      schema_version: 1,
      title,
      matrix_id: "general",
      quadrant,
      status: "active",
      completed: false,
      priority: "normal",
      due: null,
      reminder_enabled: false,
      recurrence: {},
      completed_at: null,
      source: "manual",
      tags: [],
      ai: { classified: false, confidence: 1, rewritten: false, user_corrected: false },
    });
    expect(idOf(file)).toMatch(/^[0-9a-f-]{36}$/);
    expect(String(fm.created)).toMatch(ISO_UTC);
    expect(fm.updated).toBe(fm.created);
    expect(file.path).toBe(expectedPath(file));
    expect(file.path.startsWith("Tasks/active/")).toBe(true);
    // Times are quoted, the heading repeats the title, and there are no notes.
    expect(file.text).toContain(`\ncreated: "${String(fm.created)}"\n`);
    expect(file.body).toBe(`\n# ${title}\n`);
    // The write went through a temporary sibling that is gone again.
    expect(filesUnder(board.vault).filter((path) => path.endsWith(".tmp"))).toEqual([]);

    await board.waitForRowIn(title, quadrant);
    await running.app.settledScreenshot(`flows-added-${quadrant}.png`);
  });
});

describe("editing a task", () => {
  it("renames its file when the title changes (F2) and keeps its id and creation time", async () => {
    const before = await board.addThroughPlus(1, "Draft the report");
    await board.rename("Draft the report", "Send the quarterly report");

    const after = await board.fileWhere(idOf(before), "renamed", (file) => file.frontmatter.title === "Send the quarterly report");
    expect(after.path).toBe(expectedPath(after));
    expect(after.path).toMatch(/-send-the-quarterly-report--[0-9a-f]{8}\.md$/);
    expect(existsSync(join(board.vault, before.path))).toBe(false);
    expect(after.frontmatter.created).toBe(before.frontmatter.created);
    expect(Date.parse(String(after.frontmatter.updated))).toBeGreaterThan(Date.parse(String(before.frontmatter.updated)));
    expect(after.body).toBe("\n# Send the quarterly report\n");
    await board.waitForRowIn("Send the quarterly report", 1);
  });

  it("writes notes typed under a row into the file's body", async () => {
    const before = await board.addThroughPlus(2, "Plan the garden");
    await board.focusRow("Plan the garden");
    // Enter on a focused row opens its notes.
    await running.app.pressKeys(KEY.Enter);
    await running.app.sendKeys(await running.app.find(".task-notes-area"), `Tomatoes by the fence.${KEY.Enter}Basil in pots.`);

    const after = await board.fileWhere(idOf(before), "with notes", (file) => file.body.includes("Basil in pots."));
    expect(after.body).toBe("\n# Plan the garden\n\nTomatoes by the fence.\nBasil in pots.\n");
    expect(after.path).toBe(before.path);
    await running.app.settledScreenshot("flows-notes.png");
  });

  it("moves a completed task's file into the month folder under Tasks/completed", async () => {
    const before = await board.addThroughPlus(3, "Water the plants");
    await board.clickInRow("Water the plants", ".done-check");

    const after = await board.fileWhere(idOf(before), "completed", (file) => file.frontmatter.completed === true);
    expect(after.frontmatter.status).toBe("completed");
    expect(String(after.frontmatter.completed_at)).toMatch(ISO_UTC);
    expect(after.path).toBe(expectedPath(after));
    expect(after.path.startsWith(`Tasks/completed/${String(after.frontmatter.completed_at).slice(0, 7)}/`)).toBe(true);
    expect(existsSync(join(board.vault, before.path))).toBe(false);
    await board.waitForRowIn("Water the plants", null);
  });
});

describe("the context menu and the Done list", () => {
  it("set tags and priority through their dialog, and move a task to another quadrant", async () => {
    const before = await board.addThroughPlus(1, "Pick up the parcel");
    await board.chooseFromRowMenu("Pick up the parcel", "Tags & priority");
    await running.app.click(await running.app.find(`.modal-card input[type=radio][value="high"]`));
    await running.app.sendKeys(await running.app.find(".modal-card input[type=text]"), "#errands, home");
    await running.app.click(await running.app.find(".modal-card button[type=submit]"));
    await running.app.waitForNone(".modal-card");

    let after = await board.fileWhere(idOf(before), "tagged", (file) => file.frontmatter.priority === "high");
    expect(after.frontmatter.tags).toEqual(["errands", "home"]);
    expect(after.text).toContain("\ntags:\n  - errands\n  - home\n");
    expect(after.path).toBe(before.path);
    const row = await board.rowOf("Pick up the parcel");
    await waitFor("the priority and tags on the row", async () => {
      const text = await running.app.execute<string>("return arguments[0].textContent", [row]);
      return text.includes("High") && text.includes("#errands") && text.includes("#home");
    });

    await board.chooseFromRowMenu("Pick up the parcel", "Q3 · Delegate");
    after = await board.fileWhere(idOf(before), "in quadrant 3", (file) => file.frontmatter.quadrant === 3);
    expect(after.frontmatter.tags).toEqual(["errands", "home"]);
    await board.waitForRowIn("Pick up the parcel", 3);
  });

  it("reopen a completed task: its file goes back to Tasks/active", async () => {
    const before = await board.addThroughPlus(2, "Return the library books");
    await board.clickInRow("Return the library books", ".done-check");
    await board.fileWhere(idOf(before), "completed", (file) => file.frontmatter.completed === true);

    await running.app.click(await running.app.findByText(".view-tabs button", "Done"));
    await board.clickInRow("Return the library books", ".done-check.is-done");
    const reopened = await board.fileWhere(idOf(before), "reopened", (file) => file.frontmatter.completed === false);
    expect(reopened.frontmatter).toMatchObject({ status: "active", completed_at: null });
    expect(reopened.path).toBe(before.path);
    await running.app.click(await running.app.findByText(".view-tabs button", "Matrix"));
    await board.waitForRowIn("Return the library books", 2);
  });
});

describe("moving a task", () => {
  it("with Alt and the arrow keys rewrites its quadrant", async () => {
    const before = await board.addThroughPlus(1, "Call the plumber");
    await board.focusRow("Call the plumber");

    await running.app.pressKeys(KEY.Alt, KEY.ArrowRight);
    let after = await board.fileWhere(idOf(before), "in quadrant 2", (file) => file.frontmatter.quadrant === 2);
    expect(after.path).toBe(before.path);
    await board.waitForRowIn("Call the plumber", 2);
    // The board gives the moved row the focus back, so the next move follows at once.
    await waitFor("the focus back on the moved row", () => board.rowHasFocus("Call the plumber"));

    // Shift with a vertical arrow crosses from the upper to the lower quadrants.
    await running.app.pressKeys(KEY.Alt, KEY.Shift, KEY.ArrowDown);
    after = await board.fileWhere(idOf(before), "in quadrant 4", (file) => file.frontmatter.quadrant === 4);
    await board.waitForRowIn("Call the plumber", 4);
    expect(Date.parse(String(after.frontmatter.updated))).toBeGreaterThan(Date.parse(String(before.frontmatter.updated)));
  });

  it("by dragging it with the mouse into another quadrant", async () => {
    const before = await board.addThroughPlus(1, "Book the flights");
    const row = await board.rowOf("Book the flights");
    const target = await running.app.rect(await running.app.find(`.quadrant[data-quadrant="3"] .task-scroll`));
    await running.app.drag(row, { x: Math.round(target.x + target.width / 2), y: Math.round(target.y + target.height - 10) });

    const after = await board.fileWhere(idOf(before), "in quadrant 3", (file) => file.frontmatter.quadrant === 3);
    expect(after.path).toBe(before.path);
    await board.waitForRowIn("Book the flights", 3);
    await running.app.settledScreenshot("flows-dragged.png");
  });
});

describe("reordering inside a quadrant", () => {
  it("by mouse and by keyboard rewrites the positions of the tasks that moved", async () => {
    const alpha = await board.addThroughPlus(2, "Alpha step");
    const omega = await board.addThroughPlus(2, "Omega step");
    const positionOf = (file: { frontmatter: Record<string, unknown> }) => Number(file.frontmatter.position);
    expect(positionOf(omega)).toBeGreaterThan(positionOf(alpha));
    const order = () =>
      running.app.execute<string[]>(
        `return [...document.querySelectorAll('.quadrant[data-quadrant="2"] .task-row .task-title')].map((t) => t.textContent);`,
      );

    // Dropped on the upper half of Alpha's row: before it.
    const target = await running.app.rect(await board.rowOf("Alpha step"));
    await running.app.drag(await board.rowOf("Omega step"), { x: Math.round(target.x + target.width / 2), y: Math.round(target.y + 4) });
    await waitFor("Omega before Alpha on disk", () => {
      const [a, o] = [taskFileOf(board.vault, idOf(alpha)), taskFileOf(board.vault, idOf(omega))];
      return a && o && positionOf(o) < positionOf(a);
    }, 20000);
    await waitFor("Omega before Alpha on the board", async () => {
      const titles = await order();
      return titles.indexOf("Omega step") >= 0 && titles.indexOf("Omega step") === titles.indexOf("Alpha step") - 1;
    });

    // Alt+Down moves it back below Alpha.
    await board.focusRow("Omega step");
    await running.app.pressKeys(KEY.Alt, KEY.ArrowDown);
    await waitFor("Omega after Alpha on disk", () => {
      const [a, o] = [taskFileOf(board.vault, idOf(alpha)), taskFileOf(board.vault, idOf(omega))];
      return a && o && positionOf(o) > positionOf(a);
    }, 20000);
    await waitFor("Omega after Alpha on the board", async () => {
      const titles = await order();
      return titles.indexOf("Alpha step") >= 0 && titles.indexOf("Omega step") === titles.indexOf("Alpha step") + 1;
    });
  });
});

describe("the date and reminder dialog", () => {
  it("gives a task a due day and a weekly repeat; completing it moves the due day a week on", async () => {
    const before = await board.addThroughPlus(2, "Take out the recycling");
    await board.chooseFromRowMenu("Take out the recycling", "Date & reminder");
    // The due day starts at today; ticking Due sets it.
    await running.app.click(await running.app.find(".schedule-form .schedule-section:first-of-type input[type=checkbox]"));
    await running.app.click(await running.app.find(`.schedule-form .dropdown-select-trigger[aria-label="Repeat frequency"]`));
    await running.app.click(await running.app.findByText(".dropdown-select-option", "Weekly"));
    await running.app.settledScreenshot("flows-schedule-dialog.png");
    await running.app.click(await running.app.find(".schedule-form button[type=submit]"));
    await running.app.waitForNone(".modal-card");

    const scheduled = await board.fileWhere(idOf(before), "scheduled", (file) => file.frontmatter.due === localDay(0));
    expect(scheduled.frontmatter.recurrence).toEqual({ frequency: "weekly", interval: 1 });
    expect(scheduled.text).toContain("\nrecurrence:\n  frequency: weekly\n  interval: 1\n");
    const row = await board.rowOf("Take out the recycling");
    await running.app.find(`.task-row[data-task-id="${idOf(before)}"] .task-repeat-glyph`);
    await waitFor("the due pill", async () => (await running.app.execute<string>(`return arguments[0].querySelector(".due-pill")?.textContent`, [row])) === "Today");

    await board.clickInRow("Take out the recycling", ".done-check");
    const rolled = await board.fileWhere(idOf(before), "a week on", (file) => file.frontmatter.due === localDay(7));
    expect(rolled.frontmatter).toMatchObject({ completed: false, status: "active" });
    expect(rolled.path).toBe(before.path);
    await board.waitForRowIn("Take out the recycling", 2);
  });
});

describe("a repeating task written by another program", () => {
  it("rolls forward when completed, and its file keeps what the other program put in it", async () => {
    const id = "7c0e9d1a-52b4-4f3e-9a61-0d2c8b7e4f15";
    const created = new Date().toISOString();
    const handWritten = [
      "---",
      "# written by hand",
      `id: ${id}`,
      "title: Water the fern",
      "quadrant: 2",
      "status: active",
      `due: ${localDay(0)}`,
      "recurrence:",
      "  frequency: daily",
      "  interval: 1",
      "owner: me",
      `created: "${created}"`,
      "---",
      "",
      "# Water the fern",
      "",
    ].join("\n");
    const looseName = join(board.vault, "Tasks", "active", "fern.md");
    writeFileSync(`${looseName}.part`, handWritten);
    renameSync(`${looseName}.part`, looseName);
    await board.waitForRowIn("Water the fern", 2);

    await board.clickInRow("Water the fern", ".done-check");
    const rolled = await board.fileWhere(id, "rolled forward", (file) => file.frontmatter.due === localDay(1));
    expect(rolled.frontmatter).toMatchObject({ completed: false, status: "active", completed_at: null, owner: "me" });
    expect(String(rolled.frontmatter.recurrence_last_completed_at)).toMatch(ISO_UTC);
    // The app writes the task where it belongs, and keeps the other program's comment,
    // its own key and the order of its keys; the keys it adds come after them.
    expect(rolled.path).toBe(expectedPath(rolled));
    expect(existsSync(looseName)).toBe(false);
    expect(rolled.text.startsWith(`---\n# written by hand\nid: ${id}\ntitle: Water the fern\nquadrant: 2\nstatus: active\n`)).toBe(true);
    expect(rolled.keys.slice(0, 7)).toEqual(["id", "title", "quadrant", "status", "due", "recurrence", "owner"]);
    expect(rolled.keys).toContain("schema_version");
    // The toast names the next day (its month in the app's own locale).
    const toast = await waitFor("the completion toast", () =>
      running.app.execute<string | null>(`return document.querySelector(".completion-toast")?.textContent ?? null;`),
    );
    expect(toast).toMatch(new RegExp(`^Repeats — next \\D*${localDay(1).slice(8)}\\D*$`));
    await running.app.settledScreenshot("flows-repeating-rolled.png");
    await board.waitForRowIn("Water the fern", 2);
  });
});

describe("undoing a change to a file edited outside", () => {
  it("keeps the outside version as a conflict copy and says so", async () => {
    const before = await board.addThroughPlus(3, "Renew the insurance");
    await board.rename("Renew the insurance", "Renew the car insurance");
    const renamed = await board.fileWhere(idOf(before), "renamed", (file) => file.frontmatter.title === "Renew the car insurance");

    // Another editor changes the renamed file; the window follows it.
    const outsideText = renamed.text.replaceAll("Renew the car insurance", "Renew the car insurance today");
    writeFileSync(join(board.vault, `${renamed.path}.other-editor`), outsideText);
    renameSync(join(board.vault, `${renamed.path}.other-editor`), join(board.vault, renamed.path));
    await board.waitForRowIn("Renew the car insurance today", 3);

    // Undo puts the first title back, and the outside version is kept beside it.
    await running.app.execute("document.activeElement?.blur()");
    await running.app.pressKeys(KEY.Control, "z");
    const undone = await board.fileWhere(idOf(before), "undone", (file) => file.frontmatter.title === "Renew the insurance");
    expect(undone.path).toBe(before.path);
    const folder = renamed.path.slice(0, renamed.path.lastIndexOf("/") + 1);
    const stem = renamed.path.slice(folder.length, -".md".length);
    const copy = await waitFor("the conflict copy", () =>
      filesUnder(board.vault, "Tasks").find((path) => path.startsWith(`${folder}${stem}.conflict-`)),
    );
    expect(readFileSync(join(board.vault, copy), "utf8")).toBe(outsideText);
    expect(existsSync(join(board.vault, renamed.path))).toBe(false);
    await waitFor("the error band", async () =>
      (await board.errorBandLines()).includes(
        `External change detected for ${renamed.path}. Preserved the external version at ${copy}. Saved the app version at ${undone.path}.`,
      ),
    );
    await board.waitForRowIn("Renew the insurance", 3);
  });
});

describe("deleting a task", () => {
  it("moves its file to the vault's trash, and undo and redo follow on disk", async () => {
    const before = await board.addThroughPlus(4, "Cancel the gym");
    const stem = before.path.slice(before.path.lastIndexOf("/") + 1, -".md".length);
    // The confirmation is on by default.
    const trashed = await board.deleteWithKey(before, { confirm: true });
    expect(trashed).toMatch(new RegExp(`^${stem}--deleted-\\d{10}(-\\d+)?\\.md$`));
    expect(readTaskFile(board.vault, `.priomark/trash/${trashed}`).text).toBe(before.text);
    await board.waitForRowIn("Cancel the gym", null);
    await running.app.settledScreenshot("flows-deleted.png");

    // Ctrl+Z brings the file back where it was, as it was.
    await running.app.execute("document.activeElement?.blur()");
    await running.app.pressKeys(KEY.Control, "z");
    const restored = await board.fileWhere(idOf(before), "back", () => true);
    expect(restored.path).toBe(before.path);
    expect(restored.frontmatter).toEqual(before.frontmatter);
    await board.waitForRowIn("Cancel the gym", 4);

    // Redo deletes it again.
    await running.app.click(await running.app.find(`.history-btn[aria-label="Redo last undone task change"]:not([disabled])`));
    await board.waitForNoFile(idOf(before));
    await board.waitForRowIn("Cancel the gym", null);
  });
});

describe("the trash dialog", () => {
  it("restores a deleted task's file from the vault's trash", async () => {
    const before = await board.addThroughPlus(3, "Give away the sofa");
    const trashed = await board.deleteWithKey(before, { confirm: true });

    // Settings, Task folder, Open trash.
    await running.app.click(await running.app.find(`button[aria-label="Open settings"]`));
    await running.app.click(await running.app.findByText(".modal-card [role=tab]", "Task folder"));
    await running.app.click(await running.app.find(`.modal-card button[aria-label="Open trash"]`));
    const restore = await running.app.find(`.trash-row button[aria-label="Restore Give away the sofa"]`);
    await running.app.settledScreenshot("flows-trash-dialog.png");
    await running.app.click(restore);

    const restored = await board.fileWhere(idOf(before), "restored", () => true);
    expect(restored.path).toBe(before.path);
    expect(restored.text).toBe(before.text);
    await waitFor("the trash file to be gone", () => !board.trashNames().includes(trashed));
    await running.app.waitForNone(`.trash-row button[aria-label="Restore Give away the sofa"]`);
    await running.app.click(await running.app.findByText(".modal-card .dialog-actions button", "Close"));
    await running.app.waitForNone(".modal-card");
    await board.waitForRowIn("Give away the sofa", 3);
  });
});

describe("a new matrix", () => {
  it("starts empty with its guide, whose Add task dialog writes the task into that matrix", async () => {
    await running.app.click(await running.app.find(`.view-bar button[aria-label="Add matrix space"]`));
    // A custom matrix takes the name typed for it.
    await running.app.click(await running.app.findByText(".modal-card .choice-btn", "Custom"));
    await running.app.sendKeys(await running.app.find(".modal-card input[type=text]"), "Side Project");
    await running.app.click(await running.app.find(".modal-card button[type=submit]"));
    await running.app.findByText(".view-bar .dropdown-select-label", "Side Project");
    await running.app.findByText(".empty-guide-card h2", "Side Project is empty");
    const listed = await waitFor("the matrix list to name it", () => {
      const list = JSON.parse(readFileSync(join(board.vault, ".priomark", "matrices.json"), "utf8")) as {
        matrices: { id: string; name: string; template: string }[];
      };
      return list.matrices.find((m) => m.name === "Side Project");
    });
    expect(listed.template).toBe("custom");

    await running.app.click(await running.app.findByText(".empty-guide-card button", "Add task"));
    await running.app.sendKeys(await running.app.find(".modal-card input[type=text]"), "Sketch the logo");
    await running.app.settledScreenshot("flows-add-task-dialog.png");
    await running.app.click(await running.app.find(".modal-card button[type=submit]"));
    await running.app.waitForNone(".modal-card");

    const file = await board.fileTitled("Sketch the logo");
    expect(file.frontmatter).toMatchObject({ matrix_id: listed.id, quadrant: 1, due: null, status: "active" });
    expect(file.path).toBe(expectedPath(file));
    await board.waitForRowIn("Sketch the logo", 1);
    await running.app.waitForNone(".empty-guide-layer");

    // Back to General for whatever comes next.
    await running.app.click(await running.app.find(".view-bar .dropdown-select-trigger"));
    await running.app.click(await running.app.findByText(".dropdown-select-option", "General"));
    await board.waitForRowIn("Sketch the logo", null);
  });
});
