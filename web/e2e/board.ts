// The board of the running app and the task folder behind it, as the end-to-end tests use
// them: rows found by their titles, tasks added and focused the way a user does, and the
// task files waited for on disk.
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { expect } from "vitest";
import { KEY, waitFor, WebDriverError, type ElementRef, type Session } from "./harness";
import { taskFileOf, tasksTitled, type TaskFileOnDisk } from "./vault-files";

// Disk and window changes go through the app's write queue and, for outside changes, the
// watcher's quiet period: generous on a loaded machine.
const FILE_TIMEOUT_MS = 20000;

/**
 * Waits until the app has opened its default task folder (the start writes the matrix list
 * once the folder is open) and answers the folder's path.
 */
export async function defaultVaultOpened(app: Session): Promise<string> {
  const root = await app.invoke("vault_default_root");
  expect(root.ok).toBe(true);
  const vault = String((root as { value: unknown }).value);
  await waitFor("the default task folder to be opened", () => existsSync(join(vault, ".priomark", "matrices.json")), 60000);
  await app.find(".matrix-grid");
  return vault;
}

export class Board {
  constructor(
    readonly app: Session,
    readonly vault: string,
  ) {}

  /** The row whose title reads exactly this, wherever it stands. */
  rowOf(title: string): Promise<ElementRef> {
    return waitFor(`the row ${title}`, () =>
      this.app.executeForElement(
        `return [...document.querySelectorAll(".task-row")].find((row) => row.querySelector(".task-title")?.textContent === arguments[0]) ?? null;`,
        [title],
      ),
    );
  }

  /** The quadrant the row of this title stands in, or null when it is not on the board. */
  quadrantOfRow(title: string): Promise<number | null> {
    return this.app.execute<number | null>(
      `const row = [...document.querySelectorAll(".task-row")].find((r) => r.querySelector(".task-title")?.textContent === arguments[0]);
       const quadrant = row?.closest("[data-quadrant]");
       return quadrant ? Number(quadrant.getAttribute("data-quadrant")) : null;`,
      [title],
    );
  }

  async waitForRowIn(title: string, quadrant: number | null): Promise<void> {
    const where = quadrant === null ? "off the board" : `in quadrant ${quadrant}`;
    await waitFor(`the row ${title} ${where}`, async () => (await this.quadrantOfRow(title)) === quadrant, FILE_TIMEOUT_MS);
  }

  rowHasFocus(title: string): Promise<boolean> {
    return this.app.execute<boolean>(
      `const row = document.activeElement;
       return row?.classList.contains("task-row") && row.querySelector(".task-title")?.textContent === arguments[0];`,
      [title],
    );
  }

  /** Gives a row the keyboard focus the way a user does: a click on its title. */
  async focusRow(title: string): Promise<void> {
    const row = await this.rowOf(title);
    const titleText = await waitFor("the row's title", () =>
      this.app.executeForElement(`return arguments[0].querySelector(".task-title");`, [row]),
    );
    await this.app.click(titleText);
    await waitFor(`the focus on ${title}`, () => this.rowHasFocus(title));
  }

  /** Clicks a control inside the row of this title (its check button, say). */
  async clickInRow(title: string, css: string): Promise<void> {
    const row = await this.rowOf(title);
    const control = await waitFor(`${css} in the row ${title}`, () =>
      this.app.executeForElement(`return arguments[0].querySelector(arguments[1]);`, [row, css]),
    );
    await this.app.click(control);
  }

  /**
   * Chooses an item of a row's context menu, opened from the keyboard with Shift+F10 on the
   * focused row. (WebDriver's mouse cannot stand in here: WebKitWebDriver lets go of the
   * secondary button as if it were the primary one, and the click that follows closes the
   * menu at once.)
   */
  async chooseFromRowMenu(title: string, item: string): Promise<void> {
    await this.focusRow(title);
    await this.app.pressKeys(KEY.Shift, KEY.F10);
    await this.app.click(await this.app.findByText(".context-menu .context-menu-item", item));
  }

  /** Renames a task as a user does: F2 on its row, the new title, Enter. */
  async rename(title: string, newTitle: string): Promise<void> {
    await this.focusRow(title);
    await this.app.pressKeys(KEY.F2);
    await this.app.find(".task-edit-input");
    // The editor opens with its text selected: typing replaces it.
    await this.app.typeText(newTitle);
    await this.app.pressKeys(KEY.Enter);
  }

  /**
   * Deletes a task with the Delete key on its row, confirming in the dialog when the
   * confirmation is on, and answers the name its file took in the trash.
   */
  async deleteWithKey(file: TaskFileOnDisk, options: { confirm: boolean }): Promise<string> {
    const before = this.trashNames();
    await this.focusRow(String(file.frontmatter.title));
    await this.app.pressKeys(KEY.Delete);
    if (options.confirm) await this.app.click(await this.app.find(".modal-card .btn.danger"));
    await this.waitForNoFile(String(file.frontmatter.id));
    return this.newTrashFile(before);
  }

  /** Adds a task through the plus button of a quadrant and its inline field. */
  async addThroughPlus(quadrant: number, title: string): Promise<TaskFileOnDisk> {
    try {
      await this.app.click(await this.app.find(`.quadrant[data-quadrant="${quadrant}"] .quadrant-add`));
    } catch (error) {
      if (!(error instanceof WebDriverError && error.error === "element click intercepted")) throw error;
      // The empty matrix's guide card lies over this button: a double-click on the
      // quadrant's empty space, off the card, opens the same field.
      const column = await this.app.rect(await this.app.find(`.quadrant[data-quadrant="${quadrant}"]`));
      await this.app.doubleClickAt(column.x + 20, column.y + column.height - 20);
    }
    await this.app.sendKeys(await this.app.find(".inline-task-input"), title + KEY.Enter);
    const file = await this.fileTitled(title);
    await this.waitForRowIn(title, quadrant);
    return file;
  }

  /** The one task file with this title, once there is exactly one. */
  fileTitled(title: string): Promise<TaskFileOnDisk> {
    return waitFor(
      `a task file titled ${title}`,
      () => {
        const found = tasksTitled(this.vault, title);
        return found.length === 1 ? found[0] : undefined;
      },
      FILE_TIMEOUT_MS,
    );
  }

  /** The task file of an id, once it passes the test. */
  fileWhere(id: string, what: string, test: (file: TaskFileOnDisk) => boolean): Promise<TaskFileOnDisk> {
    return waitFor(
      `the task file of ${id} ${what}`,
      () => {
        const file = taskFileOf(this.vault, id);
        return file && test(file) ? file : undefined;
      },
      FILE_TIMEOUT_MS,
    );
  }

  async waitForNoFile(id: string): Promise<void> {
    await waitFor(`no task file of ${id}`, () => taskFileOf(this.vault, id) === undefined, FILE_TIMEOUT_MS);
  }

  /** The names in the vault's trash folder, sorted. */
  trashNames(): string[] {
    const trash = join(this.vault, ".priomark", "trash");
    return existsSync(trash) ? readdirSync(trash).sort() : [];
  }

  /** A trash file that was not among the names given, once there is one. */
  newTrashFile(before: readonly string[]): Promise<string> {
    return waitFor("a new file in the trash", () => this.trashNames().find((name) => !before.includes(name)), FILE_TIMEOUT_MS);
  }

  /** The lines the error band shows, or none when it is hidden. */
  errorBandLines(): Promise<string[]> {
    return this.app.execute<string[]>(
      `return [...document.querySelectorAll(".error-band .error-band-messages > p")].map((p) => p.textContent);`,
    );
  }
}
