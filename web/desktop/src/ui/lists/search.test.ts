import { describe, expect, it } from "vitest";
import { filterBySearch, matchesSearch, normalizeSearch } from "./search";

const task = (title: string, notes = "", tags: string[] = []) => ({ title, notes, tags });

describe("search", () => {
  it("normalises by trimming and folding", () => {
    expect(normalizeSearch("  CAFÉ  ")).toBe("cafe");
  });

  it.each([
    ["cafe", task("Café visit"), true],
    ["cafe", task("Errand", "Meet at the CAFÉ"), true],
    ["cafe", task("Errand", "", ["cafe"]), false],
    ["#", task("Tagged", "", ["x"]), true],
    ["#", task("Untagged"), false],
    ["# Work", task("T", "", ["workshop"]), true],
    ["#wo", task("T", "", ["Wörkshop"]), true],
    ["#ork", task("T", "", ["work"]), false],
    ["#work", task("work in title", "work in notes"), false],
    ["", task("Anything"), true],
  ])("%j matches %j: %s", (query, candidate, expected) => {
    expect(matchesSearch(candidate, query)).toBe(expected);
  });

  it("an empty query keeps the list itself", () => {
    const list = [task("a"), task("b")];
    expect(filterBySearch(list, "   ")).toBe(list);
    expect(filterBySearch(list, "b")).toEqual([list[1]]);
  });
});
