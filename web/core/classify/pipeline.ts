// From one free-text capture to classified task drafts: routing to a provider, matching the
// answer back to the capture's segments, guardrails, date hints and the coaching line.
// The bridge is reached only through the services a caller passes in.

import { addDays, localDayKey } from "../dates";
import type { QuadrantId } from "../task";
import { isKeyMap, textOf, type KeyMap } from "../text";
import { URGENT_WINDOW_DAYS, applyGuardrails } from "./guardrails";
import { carryDates, parseDateHints, type DateHints } from "./naturalDates";
import { captureWordCheck, fallbackTitle, stripListMarker } from "./split";

export interface ProviderItem {
  title: string;
  quadrant: QuadrantId;
  confidence: number;
  reason: string;
  sourceId?: number;
  sourceText?: string;
  provider?: string;
  model?: string;
}

/**
 * An answer item the app cannot use (not a record, no title, an unknown quadrant). It still
 * stands for its part of the capture, which becomes an unsorted row instead of vanishing.
 */
export interface UnusableItem {
  unusable: true;
  sourceId?: number;
  sourceText?: string;
}

export type AnswerItem = ProviderItem | UnusableItem;

export interface ClassificationAnswer {
  provider: string;
  label: string;
  model: string;
  items: ProviderItem[];
  /** Every item of the answer in its order, the unusable ones included; absent when all were usable. */
  answered?: AnswerItem[];
  segments?: string[];
  guardrails?: boolean;
}

export interface ClassifiedItem extends DateHints {
  title: string;
  quadrant: QuadrantId | null;
  confidence: number;
  reason: string;
  provider: string;
  model: string;
  sourceId: number;
  sourceText?: string;
  originalText: string;
  unsorted?: boolean;
}

export interface MatchResult {
  items: ClassifiedItem[];
  unsortedCount: number;
  rejectedCount: number;
  mismatchedCount: number;
  sourceCount: number;
  providerItemCount: number;
}

export type PipelineResult = { classifications: ClassifiedItem[]; status: string } | { failure: string };

/** Catalog names of the quadrants' actions ("Do First", ...), in quadrant order. */
export type QuadrantActionNames = Readonly<Record<QuadrantId, string>>;

const QUADRANT_WORDS: Record<string, QuadrantId> = {
  q1: 1, "do first": 1, "urgent important": 1, "urgent & important": 1,
  q2: 2, schedule: 2, "not urgent important": 2, "not urgent & important": 2,
  q3: 3, delegate: 3, "urgent not important": 3, "urgent & not important": 3,
  q4: 4, eliminate: 4, "not urgent not important": 4, "not urgent & not important": 4,
};

export function quadrantFromAnswer(value: unknown): QuadrantId | null {
  if (typeof value === "number") return Number.isInteger(value) && value >= 1 && value <= 4 ? (value as QuadrantId) : null;
  if (typeof value !== "string") return null;
  const text = value.trim().toLowerCase();
  if (/^[1-4]$/.test(text)) return Number(text) as QuadrantId;
  return QUADRANT_WORDS[text] ?? null;
}

function positiveInteger(value: unknown): number | undefined {
  return typeof value === "number" && Number.isInteger(value) && value > 0 ? value : undefined;
}

/** A cloud or hosted answer reduced to the items the pipeline can use. */
export function normalizeClassification(raw: unknown): ClassificationAnswer {
  const map: KeyMap = isKeyMap(raw) ? raw : {};
  const provider = typeof map.provider === "string" ? map.provider : "";
  const model = typeof map.model === "string" ? map.model : "";
  const label = (typeof map.label === "string" && map.label) || provider || "AI provider";
  const items: ProviderItem[] = [];
  const answered: AnswerItem[] = [];
  for (const entry of Array.isArray(map.items) ? map.items : []) {
    const source: { sourceId?: number; sourceText?: string } = {};
    if (!isKeyMap(entry)) {
      answered.push({ unusable: true });
      continue;
    }
    const sourceId = positiveInteger(entry.sourceId ?? entry.source_id);
    if (sourceId !== undefined) source.sourceId = sourceId;
    const sourceText = textOf(entry.sourceText ?? entry.source_text).trim();
    if (sourceText) source.sourceText = sourceText;
    const title = stripListMarker(textOf(entry.title));
    const quadrant = quadrantFromAnswer(entry.quadrant);
    if (!title || quadrant === null) {
      answered.push({ unusable: true, ...source });
      continue;
    }
    const confidence = typeof entry.confidence === "number" && Number.isFinite(entry.confidence) ? Math.min(1, Math.max(0, entry.confidence)) : 0.7;
    const reason = textOf(entry.reason).trim() || "Cloud provider classification.";
    const item: ProviderItem = { title, quadrant, confidence, reason, ...source };
    items.push(item);
    answered.push(item);
  }
  return answered.length > items.length ? { provider, label, model, items, answered } : { provider, label, model, items };
}

function isUnusable(item: AnswerItem): item is UnusableItem {
  return "unusable" in item && item.unusable === true;
}

const STOP_WORDS = new Set(
  (
    "about after again also and anyone because before but can does for from have honestly into its need needs not off " +
    "one ones only properly really should some someone that the this those to when which with without work worth"
  ).split(" "),
);

function significantWords(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s-]/gu, " ")
    .split(/\s+/)
    .filter((w) => w.length >= 3 && !STOP_WORDS.has(w));
}

export function titlesAgree(first: string, second: string): boolean {
  const a = significantWords(first);
  const b = significantWords(second);
  if (a.length === 0 || b.length === 0) return false;
  const other = new Set(b);
  const shared = a.filter((w) => other.has(w)).length;
  return shared >= 2 || shared / Math.min(a.length, b.length) >= 0.5;
}

export interface MatchOptions {
  capture: string;
  guardrails?: boolean;
  provider?: string;
  model?: string;
  now: Date;
}

/**
 * Matches the answer's items to the capture's segments. An unusable item takes its place like
 * any other, so the segment it stands for comes back unsorted.
 */
export function matchClassifications(segments: readonly string[], items: readonly AnswerItem[], options: MatchOptions): MatchResult {
  const titles = segments.map((s) => stripListMarker(textOf(s))).filter(Boolean);
  const count = titles.length;
  const now = options.now;
  const ownHints = titles.map((t) => parseDateHints(t, now));
  const hints = carryDates(ownHints, titles, options.capture, now);
  const urgentThrough = addDays(localDayKey(now), URGENT_WINDOW_DAYS);
  const byId = new Map<number, AnswerItem>();
  let rejectedCount = 0;
  for (const item of items) {
    const id = item.sourceId;
    if (id !== undefined && Number.isInteger(id) && id >= 1 && id <= count && !byId.has(id)) byId.set(id, item);
    else rejectedCount += 1;
  }
  const pick = (k: number): ProviderItem | undefined => {
    const item = byId.size > 0 ? byId.get(k) : items.length === count ? items[k - 1] : undefined;
    return item === undefined || isUnusable(item) ? undefined : item;
  };
  let unsortedCount = 0;
  let mismatchedCount = 0;
  const out: ClassifiedItem[] = titles.map((title, index) => {
    const k = index + 1;
    const item = pick(k);
    const fits = item !== undefined && (stripListMarker((item.sourceText ?? "").trim()) === title || titlesAgree(item.title, title));
    if (!item || !fits) {
      unsortedCount += 1;
      if (item) mismatchedCount += 1;
      return {
        ...ownHints[index],
        title: fallbackTitle(title),
        quadrant: null,
        confidence: 0,
        reason: item ? "AI returned a mismatched title for this task." : "AI returned no usable classification for this task.",
        provider: "",
        model: "",
        sourceId: k,
        originalText: title,
        unsorted: true,
      };
    }
    const due = hints[index].due ?? "";
    const sorted =
      options.guardrails === false ? item : applyGuardrails(item, `${title} ${item.title}`, due, urgentThrough);
    return {
      ...item,
      quadrant: sorted.quadrant,
      confidence: sorted.confidence,
      reason: sorted.reason,
      ...hints[index],
      sourceId: k,
      originalText: title,
      provider: item.provider || options.provider || "",
      model: item.model || options.model || "",
    };
  });
  return { items: out, unsortedCount, rejectedCount, mismatchedCount, sourceCount: count, providerItemCount: items.length };
}

function countNoun(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

export function coachingStatus(
  label: string,
  items: readonly ClassifiedItem[],
  counts: Pick<MatchResult, "unsortedCount" | "rejectedCount">,
  action: string | undefined,
  actionNames: QuadrantActionNames,
): string {
  const sentences: string[] = [];
  sentences.push(`AI coaching: ${action || "added"} ${countNoun(items.length, "task")} with ${label}.`);
  const balance = ([1, 2, 3, 4] as const).map((q) => `${actionNames[q]} ${items.filter((i) => i.quadrant === q).length}`);
  sentences.push(`Balance: ${balance.join(", ")}.`);
  const dated = items.filter((i) => i.due).length;
  const notes: string[] = [];
  if (dated > 0) notes.push(`${countNoun(dated, "date")} added`);
  if (counts.unsortedCount > 0) notes.push(`${countNoun(counts.unsortedCount, "task")} not sorted by the AI`);
  if (counts.rejectedCount > 0) notes.push(`${countNoun(counts.rejectedCount, "invalid extra item")} ignored`);
  if (notes.length > 0) sentences.push(`${notes.join("; ")}.`);
  if (items.some((i) => i.unsorted)) sentences.push("Choose a quadrant for each unsorted task before adding.");
  else if (counts.rejectedCount > 0) sentences.push("Review the titles before relying on them.");
  else if (dated > 0) sentences.push("Check the date chips when timing is approximate.");
  else sentences.push("Review the quadrant balance and adjust anything that feels off.");
  return sentences.join(" ");
}

export function isWarningStatus(status: string): boolean {
  return /failed|not sorted|incomplete|invalid/i.test(status);
}

export const MAX_BUSY_RETRY_MS = 30_000;
const DEFAULT_RETRY_MS = 5_000;

function busyRetryDelay(text: string): number {
  const match = /PRO_HOST_BUSY:(\d+)/.exec(text);
  if (!match) return DEFAULT_RETRY_MS;
  const seconds = Number(match[1]);
  if (!Number.isFinite(seconds) || seconds <= 0) return DEFAULT_RETRY_MS;
  return Math.min(seconds * 1000, MAX_BUSY_RETRY_MS);
}

export function failureMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (isKeyMap(failure) && typeof failure.message === "string") return failure.message;
  return "";
}

export function hostedFailure(failure: unknown): { message: string; retryMs: number | null } {
  const text = failureMessage(failure);
  if (text.includes("PRO_NOT_SIGNED_IN")) return { message: "Sign in to Priomark Pro in Settings to use hosted AI.", retryMs: null };
  if (text.includes("PRO_UNAUTHENTICATED")) return { message: "Pro needs you to sign in again. Open Settings to sign in.", retryMs: null };
  if (text.includes("PRO_NOT_CONFIGURED")) return { message: "This build has no Pro server configured.", retryMs: null };
  if (text.includes("PRO_HOST_BUSY")) return { message: "The AI service is busy. Try again in a moment.", retryMs: busyRetryDelay(text) };
  if (text.includes("PRO_HOST_UNAVAILABLE")) return { message: "The AI host is waking up. Try again in a moment.", retryMs: DEFAULT_RETRY_MS };
  return { message: `Pro classification failed: ${text || "host unavailable"}`, retryMs: null };
}

function chooseSegments(answer: ClassificationAnswer, entries: readonly AnswerItem[], candidates: readonly string[], capture: string): string[] {
  if (answer.segments && answer.segments.length > 0) return answer.segments;
  const check = captureWordCheck(capture);
  const sources = entries.map((i) => (i.sourceText ?? "").trim());
  if (sources.length > 0 && sources.every((s) => s && check(s))) return sources;
  return [...candidates];
}

export interface FinishOptions {
  candidates: readonly string[];
  capture: string;
  aiAction?: string;
  now: Date;
  actionNames: QuadrantActionNames;
}

export function finishClassification(answer: ClassificationAnswer, options: FinishOptions): { classifications: ClassifiedItem[]; status: string } {
  const entries = (answer.answered ?? answer.items).map((i) =>
    isUnusable(i) ? i : { ...i, provider: answer.provider, model: answer.model },
  );
  const segments = chooseSegments(answer, entries, options.candidates, options.capture);
  const match = matchClassifications(segments, entries, {
    capture: options.capture,
    guardrails: answer.guardrails,
    provider: answer.provider,
    model: answer.model,
    now: options.now,
  });
  return {
    classifications: match.items,
    status: coachingStatus(answer.label, match.items, match, options.aiAction, options.actionNames),
  };
}
