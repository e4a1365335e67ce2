import { describe, expect, it } from "vitest";
import { captureWordCheck, fallbackTitle, numberedCandidates, sentenceLines, splitCapture } from "./split";

describe("splitCapture", () => {
  it.each([
    ["Sort the downloads folder", ["Sort the downloads folder"]],
    ["ok so, call mom", ["call mom"]],
    ["So call mom", ["call mom"]],
    ["Email John and call mom", ["Email John", "call mom"]],
    ["draft the memo and file the report", ["draft the memo", "file the report"]],
    ["prepare and file the report", ["prepare and file the report"]],
    ["Tomorrow call mom, pay rent", ["Tomorrow, call mom", "Tomorrow, pay rent"]],
    ["Task | Quadrant\n|---|---|\n| Pay rent | Q1 |", ["Pay rent"]],
    ["Brain dump: call mom, pay rent", ["call mom", "pay rent"]],
    ["- call mom\n2. pay rent\n\n  ", ["call mom", "pay rent"]],
    ["Meeting notes: we need to send the deck", ["we need to send the deck"]],
    ["Call at 10:30: pay rent", ["Call at 10:30: pay rent"]],
    ["Call the bank. Then pay rent.", ["Call the bank.", "pay rent."]],
    ["Friday call the bank, then tomorrow pay rent", ["Friday call the bank", "tomorrow pay rent"]],
    ["   \n \n", []],
  ])("%j", (capture, expected) => {
    expect(splitCapture(capture)).toEqual(expected);
  });

  it("numbers candidates for the provider", () => {
    expect(numberedCandidates(["- call mom", "", "pay rent"])).toBe("1. call mom\n2. pay rent");
  });
});

describe("captureWordCheck", () => {
  const check = captureWordCheck("Please call the dentist about my appointment tomorrow morning");
  it.each([
    ["call the dentist", true],
    ["Call dent", true],
    ["llamar al dentista", false],
    ["call the dentist about appointments", true],
    ["call the dentist about banana", true],
    ["call the dentist banana apple", false],
    ["", false],
  ])("%j → %s", (text, ok) => {
    expect(check(text)).toBe(ok);
  });
});

describe("sentenceLines", () => {
  it("makes one piece per finished sentence line", () => {
    expect(sentenceLines("Call mom.\r\nPay rent!")).toEqual([
      { sourceText: "Call mom.", title: "Call mom" },
      { sourceText: "Pay rent!", title: "Pay rent" },
    ]);
  });
  it.each(["Call mom.", "Call mom.\nPay rent"])("gives none for %j", (capture) => {
    expect(sentenceLines(capture)).toBeNull();
  });
});

describe("fallbackTitle", () => {
  it.each([
    ["i need to call the bank, but not today", "Call the bank"],
    ["i need to call the bank but not today", "Call the bank"],
    ["I should probably renew the passport because it expires", "Renew the passport"],
    ["I keep wasting time checking email when I am bored", "Stop checking email"],
    ["I keep scrolling through reels", "Stop scrolling through reels"],
    ["the team needs someone to book the room at some point", "Book the room"],
    ["   ", "Untitled Task"],
  ])("%j → %j", (segment, title) => {
    expect(fallbackTitle(segment)).toBe(title);
  });
});
