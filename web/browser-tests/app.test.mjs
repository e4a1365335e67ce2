// The whole app over the in-memory shell: what a user does in the window reaches the task
// files, and focus and the error band behave as in the desktop app.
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

async function openApp() {
  const page = await browser.context.newPage();
  page.on("pageerror", (error) => assert.fail(`page error: ${error.message}`));
  // Pages share one profile; each starts as a first run.
  await page.addInitScript(() => {
    localStorage.clear();
    // The welcome tour is tested on its own; these pages start past it.
    localStorage.setItem("priomark-ai-next.appSettings", JSON.stringify({ onboardingCompleted: true, onboardingVersion: 1 }));
  });
  await page.goto(`${server.url}app.html`);
  await page.waitForSelector('[data-quadrant="1"]');
  await page.waitForFunction(() => window.__fake.calls.some((call) => call.cmd === "vault_read_markdown_files"));
  return page;
}

function taskFiles(page) {
  return page.evaluate(() => {
    const fake = window.__fake;
    const root = fake.calls.find((call) => call.cmd === "vault_read_markdown_files").args.rootPath;
    return fake
      .listFiles(root)
      .filter((path) => path.startsWith("Tasks/") && path.endsWith(".md"))
      .map((path) => ({ path, text: fake.readFile(`${root}/${path}`) }));
  });
}

async function addTask(page, quadrant, title) {
  await page.locator(`[data-quadrant="${quadrant}"] .quadrant-add`).click();
  const input = page.getByRole("textbox", { name: "New task title" });
  await input.fill(title);
  await input.press("Enter");
  await page.getByRole("article", { name: title }).waitFor();
}

describe("the app over the in-memory shell", () => {
  it("adds a task as a file, drags it to another quadrant and reorders it by keyboard", async () => {
    const page = await openApp();
    await addTask(page, 1, "Write the report");
    await addTask(page, 2, "Plan the week");
    let files = await taskFiles(page);
    assert.equal(files.length, 2);
    const report = files.find((file) => file.text.includes("Write the report"));
    assert.match(report.text, /quadrant: 1/);

    const row = page.getByRole("article", { name: "Write the report" });
    const from = await row.locator(".task-title").boundingBox();
    const target = await page.getByRole("article", { name: "Plan the week" }).boundingBox();
    await page.mouse.move(from.x + 5, from.y + 5);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y + 10, { steps: 3 });
    await page.mouse.move(target.x + 40, target.y + target.height - 3, { steps: 10 });
    await page.mouse.up();
    await page.waitForFunction(() =>
      document.querySelector('[data-quadrant="2"]').textContent.includes("Write the report"),
    );
    files = await taskFiles(page);
    assert.match(files.find((file) => file.text.includes("Write the report")).text, /quadrant: 2/);
    const order = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll('[data-quadrant="2"] [data-task-id]')).map((row) => row.getAttribute("aria-label")),
      );
    assert.deepEqual(await order(), ["Plan the week", "Write the report"]);

    await page.getByRole("article", { name: "Write the report" }).focus();
    await page.keyboard.press("Alt+ArrowUp");
    await page.waitForFunction(() => document.querySelector('[data-quadrant="2"] [data-task-id]').getAttribute("aria-label") === "Write the report");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Write the report");
    assert.deepEqual(await order(), ["Write the report", "Plan the week"]);
    files = await taskFiles(page);
    assert.equal(files.length, 2);
    await page.close();
  });

  it("a long Due list builds its rows as it is scrolled, down to the last", async () => {
    const page = await openApp();
    await page.evaluate(() => {
      const root = window.__fake.calls.find((call) => call.cmd === "vault_read_markdown_files").args.rootPath;
      const today = new Date();
      const due = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-${String(today.getDate()).padStart(2, "0")}`;
      for (let i = 0; i < 300; i += 1) {
        window.__writeTask(root, { id: `long-${i}`, title: `Long task ${i}`, quadrant: 1, position: i, due });
      }
      window.__fake.emit("vault-changed");
    });
    await page.waitForFunction(() => document.querySelector('[data-quadrant="1"] .task-count')?.textContent === "300");
    await page.getByRole("tab", { name: "Due" }).or(page.getByRole("button", { name: "Due", exact: true })).first().click();
    await page.locator(".list-scroll .task-row").first().waitFor();
    const built = () => page.locator(".list-scroll .task-row").count();
    assert.ok((await built()) < 300, "only the rows near the view are built");
    await page.waitForFunction(() => {
      const box = document.querySelector(".list-scroll");
      box.scrollTop = box.scrollHeight;
      return document.querySelectorAll(".list-scroll .task-row").length === 300;
    }, null, { polling: 100 });
    assert.equal(await page.locator(".list-scroll .task-stack-rest").count(), 0);
    await page.close();
  });

  it("returns focus to the row after closing its context menu from the keyboard", async () => {
    const page = await openApp();
    await addTask(page, 1, "Call the plumber");
    const row = page.getByRole("article", { name: "Call the plumber" });
    await row.focus();
    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu", { name: "Actions for Call the plumber" });
    await menu.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Edit");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Call the plumber");
    await page.close();
  });

  it("moves a task to another quadrant from its context menu", async () => {
    const page = await openApp();
    await addTask(page, 4, "Sort old mail");
    await page.getByRole("article", { name: "Sort old mail" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Move to Q1 Do First" }).click();
    await page.waitForFunction(() => document.querySelector('[data-quadrant="1"]').textContent.includes("Sort old mail"));
    assert.equal(await page.locator(".context-menu").count(), 0);
    await page.close();
  });

  it("sends the window buttons to the shell and reports a failure in the error band", async () => {
    const page = await openApp();
    await page.evaluate(() => {
      window.__fake.handle("app_minimize_window", () => null);
      window.__fake.failNext("app_close_window", "The window is not available.");
    });
    await page.getByRole("button", { name: "Minimize window" }).click();
    await page.waitForFunction(() => window.__fake.calls.some((call) => call.cmd === "app_minimize_window"));
    assert.equal(await page.locator(".error-band").count(), 0);
    await page.getByRole("button", { name: "Hide window to system tray" }).click();
    await page.getByRole("alert").filter({ hasText: "The window is not available." }).waitFor();
    await page.close();
  });

  it("deletes a task through the confirmation dialog", async () => {
    const page = await openApp();
    await addTask(page, 1, "Old errand");
    await page.getByRole("article", { name: "Old errand" }).focus();
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: "Delete Task" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Delete", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("article", { name: "Old errand" }).waitFor({ state: "detached" });
    assert.equal((await taskFiles(page)).length, 0);
    await page.close();
  });
});
