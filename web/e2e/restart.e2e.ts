// Choices a user makes in the window are kept in the web view's local storage and still
// hold after the app was quit and started again; the task folder is opened again as well.
// Quitting from the keyboard saves what is still being typed.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Board, defaultVaultOpened } from "./board";
import { Driver, KEY, makeHome, removeHome, waitFor, type AppHome, type Session } from "./harness";
import { taskFileOf } from "./vault-files";

describe("after a restart", () => {
  let home: AppHome;
  let driver: Driver;
  let app: Session | undefined;

  beforeAll(async () => {
    home = makeHome();
    driver = await Driver.start(home);
  });

  afterAll(async () => {
    await app?.end();
    await driver?.stop();
    removeHome(home);
  });

  async function activeMatrixName(session: Session): Promise<string> {
    return session.execute<string>(`return document.querySelector(".view-bar .dropdown-select-label")?.textContent ?? "";`);
  }

  async function nextFrame(session: Session): Promise<void> {
    await session.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));");
  }

  it("keeps the empty-guide choice, the delete confirmation choice, the matrix and the theme", async () => {
    // ----- first run: the choices, made through the window's own controls.
    app = await driver.launch();
    let board = new Board(app, await defaultVaultOpened(app));
    await app.click(await app.findByText(".empty-guide-card button", "Don't show this again"));
    await app.waitForNone(".empty-guide-layer");

    await board.addThroughPlus(1, "Keep me");
    const doomed = await board.addThroughPlus(1, "Delete me");
    const trashed = board.trashNames();
    await board.focusRow("Delete me");
    await app.pressKeys(KEY.Delete);
    await app.click(await app.find(".modal-card input[type=checkbox]"));
    await app.click(await app.find(".modal-card .btn.danger"));
    await board.waitForNoFile(String(doomed.frontmatter.id));
    await board.newTrashFile(trashed);

    await app.click(await app.find(`.view-bar button[aria-label="Add matrix space"]`));
    await app.click(await app.findByText(".modal-card .choice-btn", "Work"));
    await app.click(await app.find(".modal-card button[type=submit]"));
    await waitFor("the Work matrix to be active", async () => (await activeMatrixName(app!)) === "Work");
    // The matrix list in the folder names it too.
    await waitFor("the matrix list to name Work", () => {
      const list = JSON.parse(readFileSync(join(board.vault, ".priomark", "matrices.json"), "utf8")) as {
        matrices: { id: string; name: string; template: string }[];
      };
      return list.matrices.some((m) => m.id === "work" && m.name === "Work" && m.template === "work");
    });

    // The theme, chosen in the settings' Appearance tab, applies at once.
    await app.click(await app.find(`button[aria-label="Open settings"]`));
    await app.click(await app.findByText(".modal-card [role=tab]", "Appearance"));
    await app.click(await app.find(`.modal-card .dropdown-select-trigger[aria-label="Theme"]`));
    await app.click(await app.findByText(".dropdown-select-option", "Dark"));
    await app.find(`.desktop-shell[data-theme="dark"]`);
    await app.pressKeys(KEY.Escape);
    await app.waitForNone(".modal-card");

    // Quit from the keyboard right away.
    await app.execute("document.activeElement?.blur()");
    await app.pressKeys(KEY.Control, "q").catch(() => undefined);
    await app.waitForExit();
    app = undefined;

    // ----- second run.
    app = await driver.launch();
    board = new Board(app, await defaultVaultOpened(app));
    expect(await activeMatrixName(app)).toBe("Work");
    await app.find(`.desktop-shell[data-theme="dark"]`);
    const keys = await app.execute<string[]>("return Object.keys(localStorage)");
    expect(keys.length).toBeGreaterThan(0);
    for (const key of keys) expect(key.startsWith("priomark-ai-next.")).toBe(true);

    // Back to General, through the matrix menu: the kept task is read from the folder.
    await app.click(await app.find(".view-bar .dropdown-select-trigger"));
    await app.click(await app.findByText(".dropdown-select-option", "General"));
    await board.waitForRowIn("Keep me", 1);
    await app.settledScreenshot("restart-second-run.png");

    // The empty Work matrix shows no guide: it was turned off.
    await app.click(await app.find(".view-bar .dropdown-select-trigger"));
    await app.click(await app.findByText(".dropdown-select-option", "Work"));
    await waitFor("the Work matrix", async () => (await activeMatrixName(app!)) === "Work");
    await board.waitForRowIn("Keep me", null);
    await nextFrame(app);
    expect(await app.findAll(".empty-guide-layer")).toEqual([]);

    // Deleting asks no more: the file goes to the trash at once.
    await app.click(await app.find(".view-bar .dropdown-select-trigger"));
    await app.click(await app.findByText(".dropdown-select-option", "General"));
    await board.deleteWithKey(await board.fileTitled("Keep me"), { confirm: false });
    expect(await app.findAll(".modal-card")).toEqual([]);
    await app.quit();
    app = undefined;
  });

  it("saves the notes still being typed when Ctrl+Q quits", async () => {
    app = await driver.launch();
    const board = new Board(app, await defaultVaultOpened(app));
    const before = await board.addThroughPlus(2, "Write the speech");
    await board.focusRow("Write the speech");
    await app.pressKeys(KEY.Enter);
    await app.sendKeys(await app.find(".task-notes-area"), "Thank the hosts");
    // The last key and the quit in one go: the notes' pause before saving has not passed.
    await app
      .perform([
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: "!" },
            { type: "keyUp", value: "!" },
            { type: "keyDown", value: KEY.Control },
            { type: "keyDown", value: "q" },
            { type: "keyUp", value: "q" },
            { type: "keyUp", value: KEY.Control },
          ],
        },
      ])
      .catch(() => undefined);
    await app.waitForExit(20000);
    app = undefined;

    const after = taskFileOf(board.vault, String(before.frontmatter.id));
    expect(after?.body).toBe("\n# Write the speech\n\nThank the hosts!\n");
  });
});
