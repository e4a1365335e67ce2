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

describe("long quadrants", () => {
  // Rows built in a quadrant, the header's count, whether the built rows reach the bottom of
  // the quadrant's visible box, and how far past it they end (px). With `addLate`, the test
  // page's late tasks are shown first, in the same turn, so the state is the one the first
  // frame with them would paint.
  async function quadrantState(page, quadrant, { addLate = false } = {}) {
    return page.evaluate(([q, late]) => {
      if (late) window.__addLate();
      const section = document.querySelector(`[data-quadrant="${q}"]`);
      const rows = section.querySelectorAll(".task-row");
      const box = section.querySelector(".task-scroll").getBoundingClientRect();
      const past = rows[rows.length - 1].getBoundingClientRect().bottom - box.bottom;
      return {
        built: rows.length,
        count: Number(section.querySelector(".task-count").textContent),
        filled: past >= 0,
        past,
        lastId: rows[rows.length - 1].getAttribute("data-task-id"),
      };
    }, [quadrant, addLate]);
  }

  // Waits until a quadrant's built rows reach at least `px` past the bottom of its view.
  async function rowsReachPastView(page, quadrant, px) {
    await page.waitForFunction(([q, margin]) => {
      const section = document.querySelector(`[data-quadrant="${q}"]`);
      const rows = section.querySelectorAll(".task-row");
      const box = section.querySelector(".task-scroll").getBoundingClientRect();
      return rows[rows.length - 1].getBoundingClientRect().bottom >= box.bottom + margin;
    }, [quadrant, px]);
  }

  it("builds the rows in view and more as the quadrant scrolls, down to the last", async () => {
    const page = await open("?many=600", (p) => p.setViewportSize({ width: 1100, height: 760 }));
    const first = await quadrantState(page, 3);
    assert.equal(first.count, 600);
    assert.ok(first.filled, "the visible box is filled with rows");
    assert.ok(first.built < 200, `only the rows near the view are built (${first.built})`);
    // Once the rows in view are shown, the ones just past the view are built as well.
    await rowsReachPastView(page, 3, 300);
    // The stand-in keeps the scroll range about the size of the whole list.
    const range = await page.evaluate(() => document.querySelector('[data-quadrant="3"] .task-scroll').scrollHeight);
    const rowHeight = await page.evaluate(() => document.querySelector('[data-task-id="q3-1"]').getBoundingClientRect().top - document.querySelector('[data-task-id="q3-0"]').getBoundingClientRect().top);
    assert.ok(Math.abs(range - 600 * rowHeight) < 20 * rowHeight, `scroll range ${range} for rows of ${rowHeight}`);
    // A jump to the very end builds every row, and the last task shows.
    await page.evaluate(() => {
      const box = document.querySelector('[data-quadrant="3"] .task-scroll');
      box.scrollTop = box.scrollHeight;
    });
    await page.waitForSelector('[data-task-id="q3-599"]');
    await page.evaluate(() => {
      const box = document.querySelector('[data-quadrant="3"] .task-scroll');
      box.scrollTop = box.scrollHeight;
    });
    await page.waitForFunction(() => document.querySelector('[data-quadrant="3"] .task-stack-rest') === null);
    const end = await quadrantState(page, 3);
    assert.deepEqual([end.built, end.lastId], [600, "q3-599"]);
    assert.ok(await page.locator('[data-task-id="q3-599"]').isVisible());
    await page.close();
  });

  it("a quadrant first shown empty builds only the rows in view when its tasks come, the rest the frame after", async () => {
    const page = await open("?many=600&late=1", (p) => p.setViewportSize({ width: 1100, height: 760 }));
    // The empty quadrants' first frames are out, as while a folder is still being read.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const shown = await quadrantState(page, 3, { addLate: true });
    assert.equal(shown.count, 600);
    assert.ok(shown.past >= 0, "the visible box is filled with rows");
    assert.ok(shown.past < 300, `the first frame builds no rows far past the view (${shown.past} px past it)`);
    await rowsReachPastView(page, 3, 300);
    await page.close();
  });

  it("a row moved far down another quadrant is built there and keeps focus", async () => {
    const page = await open("?many=300");
    await page.evaluate(() => {
      const box = document.querySelector('[data-quadrant="3"] .task-scroll');
      box.scrollTop = box.scrollHeight;
    });
    await page.waitForSelector('[data-task-id="q3-299"]');
    assert.ok((await quadrantState(page, 4)).built < 299, "the lower rows of quadrant 4 are not built yet");
    await page.locator('[data-task-id="q3-299"]').focus();
    await page.keyboard.press("Alt+ArrowRight");
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-task-id") === "q3-299");
    assert.equal(await page.evaluate(() => document.activeElement.closest("[data-quadrant]").getAttribute("data-quadrant")), "4");
    assert.deepEqual((await order(page, 4)).indexOf("q3-299"), 299);
    await page.close();
  });
});
