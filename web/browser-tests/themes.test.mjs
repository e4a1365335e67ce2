// Themes, text size, reduced motion and the narrow layout, read back from computed styles.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harnessSession } from "./support.mjs";

const session = harnessSession();
const open = (query, setup) => session.open(query, setup);

function style(page, selector, property) {
  return page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p), [selector, property]);
}

describe("themes", () => {
  const expected = {
    dark: { card: "rgb(25, 25, 27)", chrome: "rgb(15, 15, 16)", text: "rgb(237, 237, 237)", q1: "rgb(255, 107, 107)", q3: "rgb(255, 179, 71)", scheme: "dark" },
    light: { card: "rgb(255, 255, 255)", chrome: "rgb(255, 255, 255)", text: "rgb(23, 23, 23)", q1: "rgb(201, 52, 52)", q3: "rgb(168, 88, 0)", scheme: "light" },
    high_contrast: { card: "rgb(0, 0, 0)", chrome: "rgb(0, 0, 0)", text: "rgb(255, 255, 255)", q1: "rgb(255, 128, 128)", q3: "rgb(255, 194, 102)", scheme: "dark" },
  };
  for (const [theme, colours] of Object.entries(expected)) {
    it(`${theme} draws its own token values`, async () => {
      const page = await open(`?theme=${theme}`);
      assert.equal(await style(page, '[data-quadrant="1"]', "background-color"), colours.card);
      assert.equal(await style(page, ".title-bar", "background-color"), colours.chrome);
      assert.equal(await style(page, ".desktop-shell", "color"), colours.text);
      assert.equal(await style(page, '[data-quadrant="1"] .quadrant-action', "color"), colours.q1);
      assert.equal(await style(page, '[data-quadrant="3"] .quadrant-action', "color"), colours.q3);
      assert.equal(await style(page, ".desktop-shell", "color-scheme"), colours.scheme);
      await page.close();
    });
  }

  it("the light theme's quadrant 3 is its warning colour", async () => {
    const page = await open("?theme=light");
    const warning = await page.evaluate(() => {
      const probe = document.createElement("span");
      probe.style.color = "var(--warning)";
      document.querySelector(".desktop-shell").append(probe);
      return getComputedStyle(probe).color;
    });
    assert.equal(warning, await style(page, '[data-quadrant="3"] .quadrant-action', "color"));
    await page.close();
  });

  it("text size scales every font size but not the layout", async () => {
    const page = await open("?scale=1.5");
    assert.equal(await style(page, '[data-task-id="a1"] .task-title', "font-size"), "18px");
    assert.equal(await style(page, ".task-count", "font-size"), "16.5px");
    assert.equal(await style(page, ".view-search input", "width"), "156px");
    await page.close();
  });
});

describe("motion", () => {
  it("animates the AI sidebar normally", async () => {
    const page = await open();
    await page.getByRole("button", { name: "Toggle AI Classifier sidebar" }).click();
    assert.equal(await style(page, ".ai-sidebar.open", "animation-name"), "sidebar-reveal");
    assert.equal(await style(page, ".workspace", "transition-duration"), "0.22s");
    await page.close();
  });

  it("with reduced motion nothing animates and transitions are instant", async () => {
    const page = await open("", (p) => p.emulateMedia({ reducedMotion: "reduce" }));
    await page.getByRole("button", { name: "Toggle AI Classifier sidebar" }).click();
    assert.equal(await style(page, ".ai-sidebar.open", "animation-name"), "none");
    assert.equal(await style(page, ".workspace", "transition-duration"), "1e-05s");
    assert.equal(await style(page, '[data-task-id="a1"]', "transition-duration"), "1e-05s");
    // A transition, however short, moves on with the next frames: the width is read once
    // two frames have passed since the click.
    const width = await page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() => done(document.querySelector(".ai-sidebar").getBoundingClientRect().width)),
          ),
        ),
    );
    assert.equal(Math.round(width), 204);
    await page.close();
  });
});

describe("layout", () => {
  it("tightens the bars and the board at 720 px and below", async () => {
    const page = await open("", (p) => p.setViewportSize({ width: 700, height: 640 }));
    assert.equal(await style(page, ".view-search input", "width"), "88px");
    assert.equal(await style(page, ".view-search input", "height"), "26px");
    assert.equal(await style(page, ".matrix-grid", "row-gap"), "6px");
    assert.equal(await style(page, ".matrix-grid", "padding-top"), "4px");
    assert.equal(await style(page, ".view-bar", "padding-left"), "6px");
    assert.equal(await style(page, ".desktop-shell", "min-height"), "520px");
    await page.close();
  });

  it("keeps the wide layout above 720 px", async () => {
    const page = await open("", (p) => p.setViewportSize({ width: 721, height: 640 }));
    assert.equal(await style(page, ".view-search input", "width"), "156px");
    assert.equal(await style(page, ".matrix-grid", "row-gap"), "10px");
    await page.close();
  });

  it("places a dialog below the title bar and leaves the window buttons reachable", async () => {
    const page = await open();
    await page.getByRole("button", { name: "Open settings" }).click();
    const layer = await page.locator(".modal-layer").boundingBox();
    assert.equal(Math.round(layer.y), 36);
    assert.equal(await page.evaluate(() => document.querySelector(".minimizeBtn").closest("[inert]")), null);
    assert.equal(await page.evaluate(() => document.querySelector(".settingsBtn").hasAttribute("inert")), true);
    assert.equal(await page.evaluate(() => document.querySelector(".workspace").hasAttribute("inert")), true);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal-layer", { state: "detached" });
    assert.equal(await page.evaluate(() => document.querySelector(".workspace").hasAttribute("inert")), false);
    await page.close();
  });
});
