// What a new user does first, over the in-memory shell: moves in a large folder, deleting
// and bringing a task back, the date and time fields, the notes editor.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { launchBrowser, serveDirectory } from "./support.mjs";

const dist = fileURLToPath(new URL("./.harness-dist", import.meta.url));
let server;
let browser;
before(async () => {
  server = await serveDirectory(dist);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// A page past the welcome tour; the empty matrix's guide only where asked for.
async function openApp(settings = {}, { emptyGuide = false } = {}) {
  const page = await browser.context.newPage();
  page.on("pageerror", (error) => assert.fail(`page error: ${error.message}`));
  await page.addInitScript(
    ({ extra, emptyGuide }) => {
      localStorage.clear();
      localStorage.setItem(
        "priomark-ai-next.appSettings",
        JSON.stringify({ onboardingCompleted: true, onboardingVersion: 1, ...extra }),
      );
      localStorage.setItem("priomark-ai-next.showEmptyGuide", String(emptyGuide));
    },
    { extra: settings, emptyGuide },
  );
  await page.goto(`${server.url}app.html`);
  await page.waitForSelector('[data-quadrant="1"]');
  await page.waitForFunction(() => window.__fake.calls.some((call) => call.cmd === "vault_read_markdown_files"));
  return page;
}

const taskWrites = (page) =>
  page.evaluate(() => window.__fake.callsOf("vault_write_text_file").filter((args) => args.relativePath.startsWith("Tasks/")).length);

const vaultRoot = (page) =>
  page.evaluate(() => window.__fake.calls.find((call) => call.cmd === "vault_read_markdown_files").args.rootPath);

// Fills the folder with open tasks, quadrants 1 to 4 in turn, and lets the app read them.
async function fillFolder(page, count) {
  await page.evaluate((count) => {
    const root = window.__fake.calls.find((call) => call.cmd === "vault_read_markdown_files").args.rootPath;
    for (let i = 0; i < count; i += 1) {
      const id = `t${String(i).padStart(4, "0")}`;
      window.__writeTask(root, { id, title: `Task ${i}`, quadrant: (i % 4) + 1, position: Math.floor(i / 4) });
    }
    window.__fake.emit("vault-changed");
  }, count);
  await page.waitForFunction(
    (count) => [...document.querySelectorAll(".task-count")].reduce((n, c) => n + Number(c.textContent), 0) === count,
    count,
  );
}

async function addTask(page, quadrant, title) {
  await page.locator(`[data-quadrant="${quadrant}"] .quadrant-add`).click();
  const input = page.getByRole("textbox", { name: "New task title" });
  await input.fill(title);
  await input.press("Enter");
  await page.getByRole("article", { name: title }).waitFor();
}

async function taskFileText(page, title) {
  return page.evaluate((title) => {
    const fake = window.__fake;
    const root = fake.calls.find((call) => call.cmd === "vault_read_markdown_files").args.rootPath;
    const path = fake.listFiles(root).find((p) => p.startsWith("Tasks/") && fake.readFile(`${root}/${p}`).includes(`title: ${title}`));
    return path ? fake.readFile(`${root}/${path}`) : null;
  }, title);
}

describe("a new user's first steps", () => {
  it("shows a move across quadrants of a 300-task folder from the first frame on, while its files are written", async () => {
    const page = await openApp();
    await fillFolder(page, 300);
    // Every frame from the release of the pointer: the first ids and the count of both columns.
    await page.evaluate(() => {
      const look = () =>
        [1, 2]
          .map((q) => {
            const column = document.querySelector(`.matrix-grid [data-quadrant="${q}"]`);
            const ids = [...column.querySelectorAll("[data-task-id]")].slice(0, 2).map((row) => row.getAttribute("data-task-id"));
            return `${column.querySelector(".task-count").textContent}:${ids.join(",")}`;
          })
          .join(" | ");
      window.__frames = [];
      window.__writesHeld = window.__fake.hold("vault_write_text_file");
      window.addEventListener(
        "pointerup",
        () => {
          const record = () => {
            window.__frames.push(look());
            if (!window.__stopFrames) requestAnimationFrame(record);
          };
          requestAnimationFrame(record);
        },
        { capture: true, once: true },
      );
    });
    const from = await page.getByRole("article", { name: "Task 0", exact: true }).locator(".task-title").boundingBox();
    const onto = await page.getByRole("article", { name: "Task 1", exact: true }).boundingBox();
    await page.mouse.move(from.x + 5, from.y + 5);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y + 10, { steps: 3 });
    await page.mouse.move(onto.x + 40, onto.y + 3, { steps: 10 });
    await page.mouse.up();
    const final = "74:t0004,t0008 | 76:t0000,t0001";
    await page.waitForFunction(() => window.__frames.length >= 3);
    // The writes are held: the board shows the move all the same.
    assert.equal(await taskWrites(page), 1);
    await page.evaluate(() => window.__writesHeld());
    // Both columns are renumbered: 74 + 76 files.
    await page.waitForFunction(() =>
      window.__fake.callsOf("vault_write_text_file").filter((args) => args.relativePath.startsWith("Tasks/")).length === 150,
    );
    await page.waitForFunction(() => !document.querySelector(".task-row.is-drop-animating"));
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const frames = await page.evaluate(() => {
      window.__stopFrames = true;
      return window.__frames;
    });
    assert.deepEqual([...new Set(frames)], [final], "every frame from the drop on shows the new order");
    assert.match(await taskFileText(page, "Task 0"), /quadrant: 2\n/);
    await page.screenshot({ path: fileURLToPath(new URL("../../build/artifacts/browser-move-300.png", import.meta.url)) });
    await page.close();
  });

  it("lists a task once in the trash after delete, undo and redo", async () => {
    const page = await openApp({ confirmBeforeDelete: false });
    await addTask(page, 1, "Return the library books");
    await page.getByRole("article", { name: "Return the library books" }).focus();
    await page.keyboard.press("Delete");
    await page.getByRole("article", { name: "Return the library books" }).waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Undo last task change" }).click();
    await page.getByRole("article", { name: "Return the library books" }).waitFor();
    await page.getByRole("button", { name: "Redo last undone task change" }).click();
    await page.getByRole("article", { name: "Return the library books" }).waitFor({ state: "detached" });
    const root = await vaultRoot(page);
    await page.getByRole("button", { name: "Undo last task change" }).and(page.locator(":enabled")).waitFor();
    const trash = await page.evaluate((root) => window.__fake.listFolder(`${root}/.priomark/trash`), root);
    assert.equal(trash.length, 1, `one trash file, not ${trash.join(", ")}`);
    await page.getByRole("button", { name: "Open settings" }).click();
    await page.getByRole("tab", { name: "Task folder" }).click();
    await page.getByRole("button", { name: "Open trash" }).click();
    const dialog = page.getByRole("dialog", { name: "Trash" });
    await dialog.getByRole("button", { name: "Restore Return the library books" }).waitFor();
    assert.equal(await dialog.locator(".trash-row").count(), 1);
    await page.screenshot({ path: fileURLToPath(new URL("../../build/artifacts/browser-trash-once.png", import.meta.url)) });
    await page.close();
  });

  it("adds a task without a date when the optional due date is left empty, and with the one typed", async () => {
    const page = await openApp({}, { emptyGuide: true });
    await page.getByRole("button", { name: "Add task", exact: true }).first().click();
    const dialog = page.getByRole("dialog", { name: /^Add Task to Q1/ });
    const due = dialog.getByRole("textbox", { name: "Due date (optional)" });
    assert.equal(await due.inputValue(), "");
    assert.equal(await due.getAttribute("placeholder"), "YYYY-MM-DD");
    await page.screenshot({ path: fileURLToPath(new URL("../../build/artifacts/browser-add-empty-due.png", import.meta.url)) });
    await dialog.getByRole("textbox", { name: "Task" }).fill("Water the plants");
    await dialog.getByRole("button", { name: "Add task", exact: true }).click();
    await page.getByRole("article", { name: "Water the plants" }).waitFor();
    assert.match(await taskFileText(page, "Water the plants"), /\ndue: null\n/);
    await page.close();
  });

  it("takes 0930 typed into the schedule dialog's time field as 09:30", async () => {
    const page = await openApp();
    await addTask(page, 2, "Call the bank");
    await page.getByRole("article", { name: "Call the bank" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Date & reminder" }).click();
    const dialog = page.getByRole("dialog", { name: "Date & Reminder" });
    const time = dialog.getByRole("textbox", { name: "Due time value" });
    await time.click();
    await time.press("Control+a");
    await time.pressSequentially("0930");
    assert.equal(await time.inputValue(), "09:30");
    const date = dialog.getByRole("textbox", { name: "Due date value" });
    await date.click();
    await date.press("Control+a");
    await date.pressSequentially("20300115");
    assert.equal(await date.inputValue(), "2030-01-15");
    // The reminder takes the new due moment in the effect after the due field's change, so
    // it can trail the last key by a frame.
    const reminder = dialog.getByRole("textbox", { name: "Reminder time" });
    await page
      .waitForFunction((field) => field.value === "2030-01-15 09:30", await reminder.elementHandle(), { timeout: 5000 })
      .catch(() => undefined);
    assert.equal(await reminder.inputValue(), "2030-01-15 09:30");
    await page.screenshot({ path: fileURLToPath(new URL("../../build/artifacts/browser-schedule-0930.png", import.meta.url)) });
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    const text = await page.waitForFunction(
      () => {
        const fake = window.__fake;
        const root = fake.calls.find((call) => call.cmd === "vault_read_markdown_files").args.rootPath;
        const path = fake.listFiles(root).find((p) => fake.readFile(`${root}/${p}`).includes("title: Call the bank"));
        const text = path ? fake.readFile(`${root}/${path}`) : "";
        return text.includes("due_time:") && !text.includes("due_time: null") ? text : null;
      },
    );
    const written = await text.jsonValue();
    assert.match(written, /\ndue: "?2030-01-15"?\n/);
    assert.match(written, /\ndue_time: "?09:30"?\n/);
    await page.close();
  });

  it("closes a task's notes with Escape, keeping what was typed", async () => {
    const page = await openApp();
    await addTask(page, 3, "Plan the trip");
    const row = page.getByRole("article", { name: "Plan the trip" });
    await row.focus();
    await page.keyboard.press("Enter");
    const notes = page.getByRole("textbox", { name: "Notes for Plan the trip" });
    await notes.click();
    await notes.pressSequentially("Book the train");
    await page.keyboard.press("Escape");
    await notes.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Plan the trip");
    await page.waitForFunction(() => {
      const fake = window.__fake;
      const root = fake.calls.find((call) => call.cmd === "vault_read_markdown_files").args.rootPath;
      return fake.listFiles(root).some((p) => fake.readFile(`${root}/${p}`).includes("Book the train"));
    });
    await page.close();
  });
});

describe("the window's layout for a new user", () => {
  const box = (page, selector) => page.evaluate((s) => document.querySelector(s).getBoundingClientRect().toJSON(), selector);
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  async function sized(page, width, height) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }

  for (const textSize of ["default", "largest"]) {
    it(`shows a due day and time in full on a row with room, at the ${textSize} text size`, async () => {
      const page = await openApp({ textSize });
      await page.evaluate(() => {
        const root = window.__fake.calls.find((call) => call.cmd === "vault_read_markdown_files").args.rootPath;
        const at = new Date();
        at.setDate(at.getDate() + 1);
        const tomorrow = `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, "0")}-${String(at.getDate()).padStart(2, "0")}`;
        window.__writeTask(root, { id: "soon", title: "Dentist", quadrant: 1, due: tomorrow, dueTime: "09:30" });
        window.__writeTask(root, { id: "odd", title: "Odd", quadrant: 2, due: "sometime after the summer holidays are over" });
        window.__fake.emit("vault-changed");
      });
      const pill = (id) => `[data-task-id="${id}"] .due-pill`;
      await page.waitForSelector(pill("odd"));
      const fits = (id) => page.evaluate((s) => { const e = document.querySelector(s); return [e.textContent, e.scrollWidth <= e.clientWidth]; }, pill(id));
      assert.deepEqual(await fits("soon"), ["Tomorrow 9:30 AM", true]);
      // A text longer than any day and time still ends in an ellipsis.
      assert.equal((await fits("odd"))[1], false);
      await page.close();
    });
  }

  it("keeps the view tabs clear of the search box at the largest text size in a 760 px window", async () => {
    const page = await openApp({ textSize: "largest" });
    await sized(page, 760, 700);
    const tabs = await page.evaluate(() => [...document.querySelectorAll(".view-tab")].map((tab) => tab.getBoundingClientRect().toJSON()));
    const search = await box(page, ".view-search input");
    const history = await box(page, ".history-actions");
    for (const tab of tabs) assert.ok(!overlap(tab, search), `a tab ends at ${tab.right}, the search box starts at ${search.left}`);
    assert.ok(search.right <= history.left, "the search box ends before Undo");
    assert.ok(history.right <= 760, "Redo inside the window");
    await page.screenshot({ path: fileURLToPath(new URL("../../build/artifacts/browser-viewbar-760-largest.png", import.meta.url)) });
    await page.close();
  });

  it("in a 560 px high window keeps the empty guide off the quadrants' names and a scrolled dialog's title in view", async () => {
    const page = await openApp({}, { emptyGuide: true });
    await sized(page, 900, 560);
    const card = await box(page, ".empty-guide-card");
    for (const quadrant of [1, 2, 3, 4]) {
      const header = await box(page, `[data-quadrant="${quadrant}"] .quadrant-header`);
      assert.ok(!overlap(card, header), `the guide covers the header of quadrant ${quadrant}`);
    }
    await page.screenshot({ path: fileURLToPath(new URL("../../build/artifacts/browser-guide-560.png", import.meta.url)) });

    await page.getByRole("button", { name: "Don't show this again" }).click();
    await addTask(page, 2, "Renew the lease");
    await page.getByRole("article", { name: "Renew the lease" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Date & reminder" }).click();
    const dialog = page.getByRole("dialog", { name: "Date & Reminder" });
    await dialog.getByRole("button", { name: "Save" }).focus();
    await page.evaluate(() => {
      const card = document.querySelector(".modal-card");
      card.scrollTop = card.scrollHeight;
    });
    const scrolled = await page.evaluate(() => document.querySelector(".modal-card").scrollTop);
    assert.ok(scrolled > 0, "the dialog is taller than the window");
    const title = await box(page, ".modal-card .modal-header h2");
    const cardBox = await box(page, ".modal-card");
    assert.ok(title.top >= cardBox.top && title.bottom <= cardBox.bottom, "the title is in view");
    assert.equal(
      await page.evaluate(() => {
        const h = document.querySelector(".modal-card .modal-header h2").getBoundingClientRect();
        return document.elementFromPoint(h.left + 4, h.top + h.height / 2)?.closest(".modal-header") !== null;
      }),
      true,
      "nothing lies over the title",
    );
    await page.screenshot({ path: fileURLToPath(new URL("../../build/artifacts/browser-schedule-560.png", import.meta.url)) });
    await page.close();
  });
});
