// The settings, schedule and AI screens of the whole app, read back from computed styles:
// each theme's colours reach them, and the narrow layout rearranges them.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { browserSession } from "./support.mjs";

const session = browserSession();

async function openApp({ theme = "dark", width = 1100, height = 760 } = {}) {
  const page = await session.browser.context.newPage();
  page.on("pageerror", (error) => assert.fail(`page error: ${error.message}`));
  await page.setViewportSize({ width, height });
  // Transitions last next to nothing, so a colour read two frames after a change is final.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.addInitScript((stored) => {
    localStorage.clear();
    localStorage.setItem("priomark-ai-next.appSettings", stored);
  }, JSON.stringify({ theme, onboardingCompleted: true, onboardingVersion: 1 }));
  await page.goto(`${session.server.url}app.html`);
  await page.waitForSelector('[data-quadrant="1"]');
  return page;
}

const twoFrames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

function style(page, selector, property) {
  return page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p), [selector, property]);
}

async function openSettings(page, tab) {
  await page.getByRole("button", { name: "Open settings" }).click();
  await page.getByRole("tab", { name: tab }).click();
}

describe("screens in each theme", () => {
  const expected = {
    dark: { panel: "rgb(31, 31, 33)", switchOn: "rgb(48, 209, 88)", aiFocus: "rgba(139, 92, 246, 0.35)", activeTab: "rgba(0, 0, 0, 0)" },
    light: { panel: "rgb(244, 244, 245)", switchOn: "rgb(52, 199, 89)", aiFocus: "rgba(124, 58, 237, 0.4)", activeTab: "rgba(0, 0, 0, 0)" },
    high_contrast: { panel: "rgb(18, 18, 18)", switchOn: "rgb(255, 255, 255)", aiFocus: "rgb(167, 139, 250)", activeTab: "rgba(255, 255, 255, 0.6)" },
  };
  for (const [theme, colours] of Object.entries(expected)) {
    it(`${theme}: settings cards, switches and the AI capture field take the theme's tokens`, async () => {
      const page = await openApp({ theme });
      await openSettings(page, "About");
      assert.equal(await style(page, ".settings-card", "background-color"), colours.panel);
      assert.equal(await style(page, ".settings-switch:checked", "background-color"), colours.switchOn);
      // Only high contrast outlines the selected tab.
      assert.equal(await style(page, '[role="tab"].is-active', "border-top-color"), colours.activeTab);
      await page.keyboard.press("Escape");
      await page.waitForSelector(".modal-layer", { state: "detached" });

      await page.getByRole("button", { name: "Toggle AI Classifier sidebar" }).click();
      await page.locator(".ai-input").focus();
      await twoFrames(page);
      assert.equal(await style(page, ".ai-input", "border-top-color"), colours.aiFocus);
      assert.equal(await style(page, ".mode-card", "background-color"), colours.panel);
      await page.close();
    });
  }
});

describe("screen layout by window width", () => {
  const boxes = (page, selectors) =>
    page.evaluate((list) => list.map((s) => document.querySelector(s).getBoundingClientRect().toJSON()), selectors);

  for (const { width, oneColumn } of [
    { width: 1100, oneColumn: false },
    { width: 720, oneColumn: true },
  ]) {
    it(`at ${width} px the settings tabs stand ${oneColumn ? "above" : "beside"} the panel and schedule rows ${oneColumn ? "stack" : "stay on one line"}`, async () => {
      const page = await openApp({ width });
      await openSettings(page, "Task folder");
      const [tabs, panel] = await boxes(page, ['.settings-dialog [role="tablist"]', ".settings-tabpanel"]);
      if (oneColumn) assert.ok(tabs.bottom <= panel.top, "tabs above the panel");
      else assert.ok(tabs.right <= panel.left && tabs.top === panel.top, "tabs beside the panel");
      await page.keyboard.press("Escape");
      await page.waitForSelector(".modal-layer", { state: "detached" });

      await page.locator('[data-quadrant="1"] .quadrant-add').click();
      const input = page.getByRole("textbox", { name: "New task title" });
      await input.fill("Call the bank");
      await input.press("Enter");
      await page.getByRole("article", { name: "Call the bank" }).click({ button: "right" });
      await page.getByRole("menuitem", { name: /Date/ }).click();
      await page.waitForSelector(".schedule-form");
      assert.equal(await style(page, ".schedule-section", "background-color"), "rgb(31, 31, 33)");
      const [label, field] = await boxes(page, [".schedule-row > label", ".schedule-row > .date-time-field.is-date"]);
      if (oneColumn) assert.ok(field.top >= label.bottom, "the date field below its check box");
      else assert.ok(field.left >= label.right && field.top < label.bottom, "the date field beside its check box");
      await page.close();
    });
  }
});
