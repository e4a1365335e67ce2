// Pointer drag and drop, keyboard moves and the drop indicator, in a real browser.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harnessSession } from "./support.mjs";

const session = harnessSession();
const open = (query, setup) => session.open(query, setup);

async function order(page, quadrant) {
  return page.evaluate(
    (q) =>
      window.__tasks()
        .filter((task) => task.quadrant === q)
        .sort((a, b) => a.position - b.position)
        .map((task) => task.id),
    quadrant,
  );
}

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

describe("pointer drag and drop", () => {
  it("moves a task into another quadrant where the indicator was drawn", async () => {
    const page = await open();
    const from = await center(page, '[data-task-id="a2"] .task-title');
    const target = await center(page, '[data-task-id="w5"]');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 10, from.y + 4, { steps: 2 });
    await page.mouse.move(target.x, target.box.y + 4, { steps: 8 });
    assert.equal(await page.locator(".task-drag-overlay").count(), 1);
    assert.equal(await page.locator('[data-quadrant="2"].is-drop-target').count(), 1);
    const indicator = await page.locator('[data-quadrant="2"] .task-drop-indicator').boundingBox();
    assert.ok(indicator.y <= target.box.y + 1, "the indicator stands above the anchor row");
    await page.mouse.up();
    assert.deepEqual(await order(page, 2), ["a2", "w5"]);
    assert.deepEqual(await order(page, 1), ["a1", "w3", "a4"]);
    assert.equal(await page.locator(".task-drag-overlay").count(), 0);
    assert.equal(await page.locator(".is-drop-target").count(), 0);
    await page.waitForFunction(() => document.querySelector('[data-testid="board-announcer"]')?.textContent !== "");
    assert.equal(await page.locator('[data-testid="board-announcer"]').textContent(), "Moved Bravo to position 1 in Schedule.");
    await page.close();
  });

  it("a press that moves 6 px or less is not a drag", async () => {
    const page = await open();
    const from = await center(page, '[data-task-id="a1"] .task-title');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 6, from.y);
    assert.equal(await page.locator(".task-drag-overlay").count(), 0);
    await page.mouse.up();
    assert.deepEqual(await order(page, 1), ["a1", "a2", "w3", "a4"]);
    await page.close();
  });

  it("dropping outside the grid changes nothing and clears the highlight", async () => {
    const page = await open();
    const from = await center(page, '[data-task-id="a1"] .task-title');
    const bar = await center(page, ".view-bar");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y + 40, { steps: 4 });
    await page.mouse.move(bar.x, bar.y, { steps: 6 });
    assert.equal(await page.locator(".is-drop-target").count(), 0);
    await page.mouse.up();
    assert.deepEqual(await order(page, 1), ["a1", "a2", "w3", "a4"]);
    await page.close();
  });

  it("a press on the check or a tag never starts a drag", async () => {
    const page = await open();
    const tag = await center(page, '[data-task-id="w3"] .task-tag');
    await page.mouse.move(tag.x, tag.y);
    await page.mouse.down();
    await page.mouse.move(tag.x + 40, tag.y + 60, { steps: 6 });
    assert.equal(await page.locator(".task-drag-overlay").count(), 0);
    await page.mouse.up();
    await page.close();
  });

  it("under a search filter the task lands next to the row the indicator named", async () => {
    const page = await open();
    await page.getByRole("searchbox", { name: "Search tasks in the current view" }).fill("#work");
    await page.waitForSelector('[data-task-id="a1"]', { state: "detached" });
    // Quadrant 1 shows only Charlie (w3); drop Echo (w5) after it.
    const from = await center(page, '[data-task-id="w5"] .task-title');
    const anchor = await center(page, '[data-task-id="w3"]');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x - 10, from.y, { steps: 2 });
    await page.mouse.move(anchor.x, anchor.box.y + anchor.box.height - 2, { steps: 8 });
    await page.mouse.up();
    assert.deepEqual(await order(page, 1), ["a1", "a2", "w3", "w5", "a4"]);
    await page.close();
  });
});

describe("keyboard moves", () => {
  it("keeps focus on the moved row across quadrants", async () => {
    const page = await open();
    await page.locator('[data-task-id="a2"]').focus();
    await page.keyboard.press("Alt+ArrowRight");
    await page.waitForFunction(() => window.__tasks().find((task) => task.id === "a2").quadrant === 2);
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-task-id") === "a2");
    const column = await page.evaluate(() => document.activeElement.closest("[data-quadrant]").getAttribute("data-quadrant"));
    assert.equal(column, "2");
    await page.keyboard.press("Alt+ArrowUp");
    await page.waitForFunction(() => document.querySelector('[data-testid="board-announcer"]')?.textContent.includes("position 1"));
    assert.deepEqual(await order(page, 2), ["a2", "w5"]);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-task-id")), "a2");
    await page.close();
  });

  it("a refused move changes nothing and keeps focus", async () => {
    const page = await open();
    await page.locator('[data-task-id="a1"]').focus();
    await page.keyboard.press("Alt+ArrowLeft");
    await page.keyboard.press("Alt+Shift+ArrowUp");
    assert.deepEqual(await order(page, 1), ["a1", "a2", "w3", "a4"]);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-task-id")), "a1");
    await page.close();
  });
});
