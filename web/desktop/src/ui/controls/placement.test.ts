import { describe, expect, it } from "vitest";
import { dropdownPlacement } from "./placement";

describe("dropdownPlacement", () => {
  const band = { top: 0, bottom: 600 };
  it.each([
    ["fits below", { top: 100, bottom: 128 }, 200, band, { above: false, maxHeight: null }],
    ["more room above, too tall for either side", { top: 400, bottom: 428 }, 500, band, { above: true, maxHeight: 396 }],
    ["more room above and fits there", { top: 400, bottom: 428 }, 300, band, { above: true, maxHeight: null }],
    ["more room below but too tall", { top: 100, bottom: 128 }, 700, band, { above: false, maxHeight: 468 }],
    ["a 50 px space still gets 64 px", { top: 20, bottom: 48 }, 200, { top: 0, bottom: 102 }, { above: false, maxHeight: 64 }],
    ["near the bottom of a scrolling panel", { top: 500, bottom: 528 }, 200, { top: 200, bottom: 560 }, { above: true, maxHeight: null }],
  ])("%s", (_name, button, height, bandArg, expected) => {
    expect(dropdownPlacement(button, height, bandArg)).toEqual(expected);
  });
});
