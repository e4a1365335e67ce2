import { describe, expect, it } from "vitest";
import { clampMenuPosition } from "./clamp";

describe("clampMenuPosition", () => {
  const viewport = { width: 800, height: 600 };
  const menu = { width: 190, height: 230 };
  it.each([
    ["inside stays put", 100, 100, { left: 100, top: 100 }],
    ["near the bottom-right corner keeps 8 px from the edges", 790, 590, { left: 602, top: 362 }],
    ["off the top-left edge", -20, 2, { left: 8, top: 8 }],
  ])("%s", (_name, x, y, expected) => {
    expect(clampMenuPosition(x, y, menu, viewport)).toEqual(expected);
  });

  it("a menu taller than the window sticks to the top margin", () => {
    expect(clampMenuPosition(10, 300, { width: 190, height: 700 }, viewport)).toEqual({ left: 10, top: 8 });
  });
});
