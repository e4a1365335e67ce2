// Tasks a user adds while the app is still opening its task folder at start: they stay on
// the board and, once the folder is open, are written into it in the order they were added.
// The app is a test build: PRIOMARK_TEST_HOLD_READ keeps its first read of the task files
// waiting until the test creates the named file, so the add surely comes first.
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Board } from "./board";
import { Driver, makeHome, removeHome, waitFor, type AppHome, type Session } from "./harness";
import { taskFilePaths } from "./vault-files";

const NOT_SAVED = "No folder chosen yet. Tasks are not saved until you choose one.";

describe("a start whose task folder is slow to open", () => {
  let home: AppHome;
  let driver: Driver;
  let app: Session | undefined;
  let release: string;

  beforeAll(async () => {
    home = makeHome();
    release = join(home.root, "release-read");
    home.env.PRIOMARK_TEST_HOLD_READ = release;
    driver = await Driver.start(home);
  });

  afterAll(async () => {
    await app?.end();
    await driver?.stop();
    removeHome(home);
  });

  async function addWhileOpening(board: Board, quadrant: number, title: string): Promise<void> {
    await board.app.click(await board.app.find(`.quadrant[data-quadrant="${quadrant}"] .quadrant-add`));
    await board.app.sendKeys(await board.app.find(".inline-task-input"), `${title}\uE007`);
    await board.waitForRowIn(title, quadrant);
  }

  it("keeps the tasks added before the folder opened and writes them into it", async () => {
    app = await driver.launch();
    await waitFor("the start's read of the task folder to be held", () => existsSync(`${release}.waiting`), 60000);
    await app.find(".matrix-grid");
    const root = await app.invoke("vault_default_root");
    expect(root.ok).toBe(true);
    const board = new Board(app, String((root as { value: unknown }).value));

    await addWhileOpening(board, 1, "Added early");
    await addWhileOpening(board, 1, "Added early too");
    // The folder is not open yet: the band says the tasks are not saved, and no file exists.
    expect(await board.errorBandLines()).toEqual([NOT_SAVED]);
    expect(taskFilePaths(board.vault)).toEqual([]);

    writeFileSync(release, "");
    const first = await board.fileTitled("Added early");
    const second = await board.fileTitled("Added early too");
    expect([first.frontmatter.quadrant, first.frontmatter.position]).toEqual([1, 0]);
    expect([second.frontmatter.quadrant, second.frontmatter.position]).toEqual([1, 1]);
    expect(taskFilePaths(board.vault)).toHaveLength(2);
    await board.waitForRowIn("Added early", 1);
    await board.waitForRowIn("Added early too", 1);
    await waitFor("the error band to clear", async () => (await board.errorBandLines()).length === 0);
  });
});
