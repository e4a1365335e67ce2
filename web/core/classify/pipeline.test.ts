import { describe, expect, it, vi } from "vitest";
import { applyGuardrails } from "./guardrails";
import { classifyLocally, localSetupStep, longEnglishDate } from "./local";
import { coachingStatus, hostedFailure, isWarningStatus, matchClassifications, normalizeClassification } from "./pipeline";
import { classifyCapture, type ClassifyCaptureInput, type ClassifyServices } from "./route";

const NOW = new Date(2025, 5, 4, 10, 2);
const NAMES = { 1: "Do First", 2: "Schedule", 3: "Delegate", 4: "Eliminate" } as const;
const item = (title: string, quadrant: 1 | 2 | 3 | 4, extra: object = {}) => ({ title, quadrant, confidence: 0.7, reason: "Model.", ...extra });

describe("guardrails", () => {
  const guard = (text: string, quadrant: 1 | 2 | 3 | 4, due = "") => applyGuardrails(item(text, quadrant), text, due, "2025-06-07");
  it("moves a routine checkup to Q2 unless something is pressing", () => {
    const moved = guard("Book dentist checkup", 1);
    expect(moved.quadrant).toBe(2);
    expect(moved.confidence).toBeGreaterThanOrEqual(0.86);
    expect(moved.reason).toBe("Model. Guardrail: routine checkup booking without immediate symptoms or deadline is Q2.");
    expect(guard("Book dentist checkup tomorrow", 1).quadrant).toBe(1);
  });
  it("lifts family, health and money chores without touching confidence", () => {
    const lifted = guard("Organize the kitchen cabinet for mom", 4);
    expect(lifted).toMatchObject({ quadrant: 2, confidence: 0.7 });
    expect(guard("Pay the electricity bills", 3).quadrant).toBe(1);
  });
  it.each([
    ["2025-06-09", 2],
    ["2025-06-07", 1],
    ["", 1],
  ])("keeps the urgent window: due %s → Q%i", (due, quadrant) => {
    expect(guard("Finish slides", 1, due).quadrant).toBe(quadrant);
  });
  it("applies phrase rules in their order", () => {
    expect(guard("Delete old screenshots someday", 1).quadrant).toBe(4);
    expect(guard("Stop scrolling instagram", 1).quadrant).toBe(4);
    expect(guard("Draft the roadmap", 1).quadrant).toBe(2);
    expect(guard("Submit tax form", 4).quadrant).toBe(1);
    expect(guard("Reply to routine customer emails", 1).quadrant).toBe(3);
  });
});

describe("normalizeClassification", () => {
  it("keeps only usable items and fills defaults", () => {
    const answer = normalizeClassification({
      provider: "gemini",
      items: [
        { title: "- Pay rent", quadrant: "Do First", confidence: 3, source_id: 2, source_text: " pay rent " },
        { title: "Call", quadrant: "q9" },
        { title: "", quadrant: 1 },
        { title: "Walk", quadrant: "4", confidence: "x", sourceId: 0 },
      ],
    });
    const pay = { title: "Pay rent", quadrant: 1, confidence: 1, reason: "Cloud provider classification.", sourceId: 2, sourceText: "pay rent" };
    const walk = { title: "Walk", quadrant: 4, confidence: 0.7, reason: "Cloud provider classification." };
    expect(answer).toEqual({
      provider: "gemini",
      label: "gemini",
      model: "",
      items: [pay, walk],
      answered: [pay, { unusable: true }, { unusable: true }, walk],
    });
  });
  it("keeps the place and source of an item it cannot use", () => {
    const answer = normalizeClassification({
      items: ["call mom", { title: "Call", quadrant: 7, source_id: 3, source_text: " call mom " }, { quadrant: 1, sourceId: 1 }],
    });
    expect(answer.items).toEqual([]);
    expect(answer.answered).toEqual([{ unusable: true }, { unusable: true, sourceId: 3, sourceText: "call mom" }, { unusable: true, sourceId: 1 }]);
  });
  it("lists nothing more when every item was usable", () => {
    expect(normalizeClassification({ items: [{ title: "Walk", quadrant: 4 }] })).not.toHaveProperty("answered");
  });
});

describe("matchClassifications", () => {
  const opts = { capture: "", now: NOW, provider: "openai", model: "m" };
  it("rejects repeated ids and leaves their segment unsorted", () => {
    const result = matchClassifications(["call mom", "pay rent"], [item("Call mom", 1, { sourceId: 1 }), item("Pay rent", 1, { sourceId: 1 })], opts);
    expect(result.rejectedCount).toBe(1);
    expect(result.unsortedCount).toBe(1);
    expect(result.items[1]).toMatchObject({ unsorted: true, quadrant: null, title: "Pay rent", reason: "AI returned no usable classification for this task." });
    const status = coachingStatus("OpenAI", result.items, result, "drafted", NAMES);
    expect(status).toContain("1 invalid extra item ignored");
    expect(isWarningStatus(status)).toBe(true);
  });
  it("matches by position when no item has an id, counting each as rejected", () => {
    const result = matchClassifications(["call mom", "pay rent"], [item("Call mom", 2), item("Pay rent", 2)], opts);
    expect(result.items.map((i) => i.quadrant)).toEqual([2, 2]);
    expect(result.rejectedCount).toBe(2);
    expect(result.items[0]).toMatchObject({ provider: "openai", model: "m", sourceId: 1, originalText: "call mom" });
  });
  it("marks a title that does not fit as mismatched", () => {
    const result = matchClassifications(["call mom"], [item("Buy groceries", 1, { sourceId: 1 })], opts);
    expect(result).toMatchObject({ mismatchedCount: 1, unsortedCount: 1 });
    expect(result.items[0].reason).toBe("AI returned a mismatched title for this task.");
  });
  it("uses the fallback title for an unsorted segment", () => {
    const result = matchClassifications(["i need to call the bank, but not today"], [], opts);
    expect(result.items[0].title).toBe("Call the bank");
  });
  it("adds dates and skips guardrails when the answer says so", () => {
    const out = matchClassifications(["Book dentist checkup next friday"], [item("Book dentist checkup", 1, { sourceId: 1 })], {
      ...opts,
      guardrails: false,
    });
    expect(out.items[0]).toMatchObject({ quadrant: 1, due: "2025-06-06" });
  });
});

describe("coachingStatus", () => {
  it("writes action, balance, notes and advice", () => {
    const items = [
      { title: "a", quadrant: 1, confidence: 1, reason: "", provider: "", model: "", sourceId: 1, originalText: "a", due: "2025-06-05" },
      { title: "b", quadrant: 2, confidence: 1, reason: "", provider: "", model: "", sourceId: 2, originalText: "b" },
    ] as const;
    expect(coachingStatus("Gemini", [...items], { unsortedCount: 0, rejectedCount: 0 }, "", NAMES)).toBe(
      "AI coaching: added 2 tasks with Gemini. Balance: Do First 1, Schedule 1, Delegate 0, Eliminate 0. 1 date added. Check the date chips when timing is approximate.",
    );
    expect(isWarningStatus("Review the quadrant balance")).toBe(false);
  });
});

describe("hostedFailure", () => {
  it.each([
    ["PRO_HOST_BUSY:120", "The AI service is busy. Try again in a moment.", 30000],
    ["PRO_HOST_BUSY:0", "The AI service is busy. Try again in a moment.", 5000],
    ["PRO_HOST_BUSY", "The AI service is busy. Try again in a moment.", 5000],
    ["PRO_HOST_UNAVAILABLE", "The AI host is waking up. Try again in a moment.", 5000],
    ["PRO_NOT_CONFIGURED", "This build has no Pro server configured.", null],
    ["", "Pro classification failed: host unavailable", null],
  ])("%s", (text, message, retryMs) => {
    expect(hostedFailure(new Error(text))).toEqual({ message, retryMs });
  });
});

describe("classifyLocally", () => {
  it("judges finished sentence lines without a split and derives quadrants", async () => {
    const runStage = vi.fn(async (_stage: string, _text: string) => ({
      label: "Local AI (LM Studio)",
      model: "gemma",
      judgements: [
        { id: 1, important: true, urgent: false },
        { id: 2, important: true, urgent: false },
        { id: 2, important: false, urgent: false },
        { id: 3, important: "yes", urgent: false },
      ],
    }));
    const answer = await classifyLocally("Call mom.\nPay rent saturday!\nWalk.", { localModel: "", localBaseUrl: "", localRuntimeMode: "" }, { now: NOW, runStage });
    expect(runStage).toHaveBeenCalledTimes(1);
    expect(runStage.mock.calls[0][1]).toBe(`1. Call mom.\n2. Pay rent saturday! (date: ${longEnglishDate("2025-06-07")})\n3. Walk.`);
    expect(answer.items).toEqual([
      { title: "Call mom", quadrant: 2, confidence: 0.8, reason: "Important; not urgent.", sourceId: 1, sourceText: "Call mom." },
      { title: "Pay rent saturday", quadrant: 1, confidence: 0.8, reason: "Important; due in the next 3 days.", sourceId: 2, sourceText: "Pay rent saturday!" },
    ]);
    expect(answer).toMatchObject({ model: "gemma", guardrails: false, segments: ["Call mom.", "Pay rent saturday!", "Walk."] });
  });
  it("replaces a split whose texts are not the capture's words", async () => {
    const runStage = vi.fn(async (stage: string) =>
      stage === "split" ? { tasks: [{ sourceText: "llamar a mamá", title: "Llamar" }] } : { judgements: [] },
    );
    const answer = await classifyLocally("call mom and pay rent", { localModel: "", localBaseUrl: "", localRuntimeMode: "" }, { now: NOW, runStage });
    expect(answer.segments).toEqual(["call mom", "pay rent"]);
  });
  it("reads long dates and setup steps", () => {
    expect(longEnglishDate("2025-06-04")).toMatch(/^Wednesday,? 4 June 2025$/);
    expect(longEnglishDate("June 4")).toBe("");
    expect(localSetupStep("Model x is not installed in LM Studio")).toBe("model");
    expect(localSetupStep("cannot reach local ai at ...")).toBe("server");
    expect(localSetupStep("Could not RUN LM Studio CLI: gone")).toBe("install");
    expect(localSetupStep("other")).toBeNull();
  });
});

describe("classifyCapture", () => {
  const services = (over: Partial<ClassifyServices> = {}): ClassifyServices => ({
    classifyWithProvider: vi.fn(async () => ({ provider: "gemini", label: "Gemini", model: "g", items: [{ title: "Call mom", quadrant: 2, sourceId: 1 }] })),
    runLocalStage: vi.fn(async () => ({})),
    wait: vi.fn(async () => {}),
    now: () => NOW,
    locale: () => "",
    timeZone: () => "",
    actionNames: NAMES,
    ...over,
  });
  const input = (over: Partial<ClassifyCaptureInput> = {}): ClassifyCaptureInput => ({
    candidates: ["call mom"],
    candidateCapture: "1. call mom",
    rawCapture: "call mom",
    provider: { id: "gemini", label: "Gemini", requiresKey: true },
    providerState: { hasKey: true },
    keyState: { supported: true },
    settings: { localModel: "", localBaseUrl: "", localRuntimeMode: "" },
    aiAction: "added",
    beginLocalRuntimeRequest: vi.fn(),
    finishLocalRuntimeRequest: vi.fn(),
    ...over,
  });

  it("classifies with a cloud provider that has a key", async () => {
    const s = services();
    const result = await classifyCapture(input(), s);
    expect(s.classifyWithProvider).toHaveBeenCalledWith("gemini", "call mom", { segmentation: "atomize" });
    expect(result).toMatchObject({ classifications: [{ title: "Call mom", quadrant: 2, provider: "gemini" }] });
  });
  it.each([
    [{ providerState: { hasKey: false } }, "Save an API key for Gemini in Settings to sort tasks with it."],
    [{ keyState: { supported: false } }, "Turn on AI in Settings to sort a list of tasks. You can still add tasks by hand."],
    [{ provider: { id: "none", label: "No AI", requiresKey: false }, providerState: null }, "Turn on AI in Settings to sort a list of tasks. You can still add tasks by hand."],
  ])("refuses without calling anything %#", async (over, failure) => {
    const s = services();
    expect(await classifyCapture(input(over), s)).toEqual({ failure });
    expect(s.classifyWithProvider).not.toHaveBeenCalled();
  });
  it("retries a busy hosted service once after the asked delay", async () => {
    const ask = vi.fn(async () => {
      throw new Error("PRO_HOST_BUSY:120");
    });
    const s = services({ classifyWithProvider: ask });
    const result = await classifyCapture(input({ provider: { id: "pro", label: "Priomark Pro", requiresKey: false } }), s);
    expect(s.wait).toHaveBeenCalledWith(30000);
    expect(ask).toHaveBeenCalledTimes(2);
    expect(ask.mock.calls[0]).toEqual(["pro", "call mom", { segmentation: "atomize", locale: "en-US", timeZone: "UTC" }]);
    expect(result).toEqual({ failure: "The AI service is busy. Try again in a moment." });
  });
  it("reports local failures and always finishes the runtime request", async () => {
    const i = input({ provider: { id: "local", label: "Local AI (LM Studio)", requiresKey: false } });
    const s = services({ runLocalStage: vi.fn(async () => Promise.reject(new Error("Cannot reach Local AI"))) });
    expect(await classifyCapture(i, s)).toEqual({ failure: "Local AI failed: Cannot reach Local AI" });
    expect(i.beginLocalRuntimeRequest).toHaveBeenCalledTimes(1);
    expect(i.finishLocalRuntimeRequest).toHaveBeenCalledTimes(1);
  });
  // Every part of the capture comes back as a row: sorted when the model's item is usable,
  // unsorted with its own text when it is not. [title, quadrant, originalText] per row.
  const THREE = "call mom\npay rent\nbook flights";
  const callMom = { title: "Call mom", quadrant: 1, sourceId: 1, sourceText: "call mom" };
  const payRent = { title: "Pay rent", quadrant: 2, sourceId: 2, sourceText: "pay rent" };
  const flights = { title: "Book flights", quadrant: 2, sourceId: 3, sourceText: "book flights" };
  it.each([
    ["an unknown quadrant at the end", [callMom, payRent, { ...flights, quadrant: 7 }], [["Call mom", 1], ["Pay rent", 2], ["Book flights", null]]],
    ["an unknown quadrant in the middle", [callMom, { ...payRent, quadrant: 7 }, flights], [["Call mom", 1], ["Pay rent", null], ["Book flights", 2]]],
    ["a missing title", [callMom, { ...payRent, title: " " }, flights], [["Call mom", 1], ["Pay rent", null], ["Book flights", 2]]],
    ["a repeated source number", [callMom, { ...payRent, sourceId: 1 }, flights], [["Call mom", 1], ["Pay rent", null], ["Book flights", 2]]],
    ["an item that is not a record", [callMom, "pay rent", flights], [["Call mom", 1], ["Pay rent", null], ["Book flights", 2]]],
    ["no source numbers at all", [{ ...callMom, sourceId: 0 }, { ...payRent, sourceId: 0, quadrant: "q9" }, { ...flights, sourceId: 0 }], [["Call mom", 1], ["Pay rent", null], ["Book flights", 2]]],
    ["nothing usable", [{ ...callMom, quadrant: 0 }, { ...payRent, title: "" }, { ...flights, quadrant: "soon" }], [["Call mom", null], ["Pay rent", null], ["Book flights", null]]],
  ])("keeps every part of the capture with %s", async (_name, items, rows) => {
    const s = services({ classifyWithProvider: vi.fn(async () => ({ provider: "gemini", label: "Gemini", model: "g", items })) });
    const candidates = THREE.split("\n");
    const result = await classifyCapture(input({ candidates, candidateCapture: "1. call mom\n2. pay rent\n3. book flights", rawCapture: THREE }), s);
    if (!("classifications" in result)) throw new Error(result.failure);
    expect(result.classifications.map((c) => [c.title, c.quadrant])).toEqual(rows);
    expect(result.classifications.map((c) => c.originalText)).toEqual(candidates);
    expect(isWarningStatus(result.status)).toBe(true);
  });
  it("reports a cloud failure with its text", async () => {
    const s = services({ classifyWithProvider: vi.fn(async () => Promise.reject(new Error(""))) });
    expect(await classifyCapture(input(), s)).toEqual({ failure: "Cloud classification failed: Provider unavailable" });
  });
});
