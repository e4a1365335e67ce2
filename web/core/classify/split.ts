// The web UI's own reading of a capture: where one task ends and the next begins, whether a
// model's split stays within the capture's words, and a readable title for a task the model
// left unsorted. Every provider's candidate list comes from `splitCapture`.

import { foldText } from "../task";

const END = "(?![\\p{L}\\p{N}])";

const ACTION_WORDS = [
  "i", "we", "someone", "somebody", "can", "the", "a", "an", "please", "need", "have", "sometime", "pay", "plan",
  "book", "reply", "clean", "study", "organize", "stop", "compare", "check", "delete", "message", "send", "call",
  "finish", "file", "submit", "pick", "review", "text", "inspect", "sort", "decide", "schedule", "ask", "prepare",
  "forward", "avoid", "rearrange", "unsubscribe", "clear", "draft", "write", "confirm", "do", "return", "change",
  "take", "get", "cancel", "try",
];
const LONG_VERBS = [
  "prepare", "write", "draft", "pay", "submit", "compare", "ask", "stop", "clean", "file", "reply", "message",
  "forward", "rearrange", "confirm", "check", "call", "return", "change", "take", "get", "cancel", "plan", "send",
  "book", "decide", "do", "finish", "review", "text", "inspect", "sort", "schedule", "pick", "delete", "organize",
  "clear",
];
const SHORT_VERBS = LONG_VERBS.slice(0, 22);

const ACTION = `(?:${ACTION_WORDS.join("|")})${END}`;
const LONG_VERB = `(?:${LONG_VERBS.join("|")})${END}`;
const SHORT_VERB = `(?:${SHORT_VERBS.join("|")})${END}`;
const LEAD_IN = "(?:before\\s+(?:noon|midnight|morning|afternoon|evening|dinner)\\s+)";
const SUBJECT = "(?:(?:i|we)(?:\\s+(?:will|should|need\\s+to|have\\s+to|want\\s+to)\\s+|(?:'ll|’ll)\\s+))";
const WEEKDAY = "(?:sunday|monday|tuesday|wednesday|thursday|friday|saturday)";
const WEEKDAY_CONTEXT =
  `(?:(?:on|by|this|next)\\s+)?${WEEKDAY}(?:\\s+(?:morning|afternoon|evening|night|after\\s+work))?` +
  "(?:,?\\s+(?:(?:probably|maybe)\\s+)?(?:at|around)\\s+\\d{1,2}(?::\\d{2})?)?";
const DATE_CONTEXT =
  `(?:(?:before|by)\\s+(?:the\\s+)?end\\s+of\\s+(?:the|this)\\s+month|${WEEKDAY_CONTEXT}|today|tonight|tomorrow|this\\s+weekend)${END}`;

/** Leading bullet or number of a list line removed. */
export function stripBullet(text: string): string {
  return text.trim().replace(/^[-*]\s+/, "").replace(/^\d+[.)]\s+/, "").trim();
}

/** The full list-marker strip: bullet, number and a leading "also", "plus" or "then". */
export function stripListMarker(text: string): string {
  return stripBullet(text).replace(/^(?:also|plus|then)\s+/i, "");
}

function stripCapturePreamble(text: string): string {
  let rest = text.replace(new RegExp(`^(?:(?:ok|okay)${END}\\s*,?\\s*)?so${END}\\s*,?\\s*`, "iu"), "");
  const label = /^(?:(?:ok|okay)\s*,?\s*)?(?:i need to\s+)?(?:get my head clear|clear my head|quick brain dump|brain dump)\s*:/i;
  if (label.test(rest)) return rest.replace(label, "").trim();
  const colon = rest.indexOf(":");
  if (colon >= 1 && colon <= 80 && !/\d$/.test(rest.slice(0, colon))) {
    const after = rest.slice(colon + 1);
    if (new RegExp(`(?:${ACTION_WORDS.join("|")})${END}`, "iu").test(after)) rest = after;
  }
  return rest.trim();
}

function lineSoFar(whole: string, offset: number): string {
  return whole.slice(whole.lastIndexOf("\n", offset - 1) + 1, offset);
}

function splitAtDateContext(text: string): string {
  const beginsWithContext = new RegExp(`^\\s*${DATE_CONTEXT}`, "iu");
  return text
    .replace(new RegExp(`([.!?])\\s+(?=${DATE_CONTEXT})`, "giu"), "$1\n")
    .replace(new RegExp(`,\\s+(?:and\\s+)?(?=${DATE_CONTEXT})`, "giu"), "\n")
    .replace(new RegExp(`(?<=\\S),?\\s+then\\s+(?=${DATE_CONTEXT})`, "giu"), "\n")
    .replace(new RegExp(`(?<=\\S)\\s+and\\s+(?=${WEEKDAY_CONTEXT}${END}\\s*,\\s*${ACTION})`, "giu"), (match, offset: number, whole: string) =>
      beginsWithContext.test(lineSoFar(whole, offset)) ? "\n" : match,
    );
}

function leadingDateContext(piece: string): { context: string; body: string; comma: boolean } {
  const match = new RegExp(`^(${DATE_CONTEXT})(\\s*,)?\\s*`, "iu").exec(piece);
  if (!match || match[0].length >= piece.length) return { context: "", body: piece, comma: false };
  const context = match[1].replace(/\s+,/g, ",").replace(/,\s*/g, ", ");
  return { context, body: piece.slice(match[0].length).trim(), comma: Boolean(match[2]) };
}

function splitAtActions(body: string): string {
  const bareVerb = new RegExp(`^(?:please\\s+)?${LEAD_IN}?${SUBJECT}?(?:try\\s+to\\s+)?${LONG_VERB}$`, "iu");
  return body
    .replace(new RegExp(`([.!?])\\s+(?=${LEAD_IN}?${ACTION})`, "giu"), "$1\n")
    .replace(new RegExp(`([.!?])\\s+(?=(?:also|plus|then)\\s+${LEAD_IN}?${ACTION})`, "giu"), "$1\n")
    .replace(new RegExp(`(?<=\\S)\\s+(?:plus|then)\\s+(?=${LEAD_IN}?${ACTION})`, "giu"), "\n")
    .replace(new RegExp(`,\\s+(?:and\\s+)?(?=${LEAD_IN}?${SUBJECT}?(?:try\\s+to\\s+)?${LONG_VERB})`, "giu"), "\n")
    .replace(
      new RegExp(`(?<=\\S)\\s+and\\s+(?=${LEAD_IN}?${SUBJECT}?(?:try\\s+to\\s+)?${SHORT_VERB})`, "giu"),
      (match, offset: number, whole: string) => (bareVerb.test(lineSoFar(whole, offset).trim()) ? match : "\n"),
    );
}

function splitLine(line: string): string[] {
  const text = stripCapturePreamble(stripBullet(line));
  if (!text) return [];
  const out: string[] = [];
  for (const raw of splitAtDateContext(text).split("\n")) {
    const piece = raw.trim();
    if (!piece) continue;
    const { context, body, comma } = leadingDateContext(piece);
    const lines = splitAtActions(body)
      .split("\n")
      .map(stripListMarker)
      .filter((l) => l.trim() !== "");
    if (!context) out.push(...lines);
    // A context without its comma only spreads over tasks it actually covers; a single
    // task keeps its own wording, so the title is not changed for nothing.
    else if (!comma && lines.length === 1) out.push(stripListMarker(piece));
    else out.push(...lines.map((l) => `${context}, ${l}`));
  }
  return out;
}

function tableRowCandidate(line: string): string[] | null {
  if (!line.includes("|")) return null;
  const cells = line
    .split("|")
    .map((c) => c.trim())
    .filter(Boolean);
  if (cells.length < 2) return null;
  if (cells.every((c) => /^:?-{3,}:?$/.test(c))) return [];
  if (/^(?:task|title|item|#)$/i.test(cells[0])) return [];
  const title = stripListMarker(cells[0]);
  return title ? [title] : [];
}

/** The candidate task texts of a capture, in order. */
export function splitCapture(capture: string): string[] {
  const text = String(capture ?? "").replace(/\r\n?/g, "\n").trim();
  if (!text) return [];
  const out: string[] = [];
  for (const raw of text.split(/\n+/)) {
    const line = raw.trim();
    if (!line) continue;
    out.push(...(tableRowCandidate(line) ?? splitLine(line)));
  }
  return out;
}

/** The candidates as numbered lines "N. text", list markers stripped, empty ones dropped. */
export function numberedCandidates(candidates: readonly string[]): string {
  return candidates
    .map(stripListMarker)
    .filter(Boolean)
    .map((text, i) => `${i + 1}. ${text}`)
    .join("\n");
}

function wordsOf(text: string): string[] {
  return foldText(text).match(/[\p{L}\p{N}]+/gu) ?? [];
}

/** A test for texts: true when a text is made of the capture's own words. */
export function captureWordCheck(capture: string): (text: string) => boolean {
  const known = new Set(wordsOf(capture));
  const list = [...known];
  const isForeign = (word: string) => !known.has(word) && !(word.length >= 2 && list.some((k) => k.startsWith(word)));
  return (text: string) => {
    const words = wordsOf(text);
    if (words.length === 0) return false;
    return words.filter(isForeign).length <= Math.floor(words.length / 5);
  };
}

export interface Piece {
  sourceText: string;
  title: string;
}

/** One piece per line when the capture is already one sentence per line; else none. */
export function sentenceLines(capture: string): Piece[] | null {
  const lines = String(capture ?? "")
    .split("\n")
    .map((l) => l.replace(/\r$/, "").trim())
    .filter(Boolean);
  if (lines.length < 2 || !lines.every((l) => /[.!?…]$/.test(l))) return null;
  return lines.map((line) => ({ sourceText: line, title: line.replace(/[.!?…]+$/, "").trim() }));
}

/** A readable title for a segment the model left unsorted. */
export function fallbackTitle(segmentTitle: string): string {
  let text = stripListMarker(segmentTitle).replace(/\s+/g, " ");
  text = text.replace(new RegExp(`(?:,\\s|\\s)but${END}.*$`, "iu"), "");
  text = text.replace(new RegExp(`\\s(?:or i might|because|so)${END}.*$`, "iu"), "");
  text = text.replace(/^i (?:really )?(?:need|have) to\s+/i, "");
  text = text.replace(/^i should(?: probably)?\s+/i, "");
  text = text.replace(/^i want to\s+/i, "");
  text = text.replace(/^someone (?:needs to|should to)\s+/i, "");
  text = text.replace(/^the team needs someone to\s+/i, "");
  const keep = /^i keep (?:wasting time )?(checking|scrolling)( through)? ([^,.]+?)(?:\s+(?:when|whenever)(?![\p{L}\p{N}]).*)?$/iu.exec(text);
  if (keep) text = `Stop ${keep[1].toLowerCase()}${keep[2] ? " through" : ""} ${keep[3]}`;
  text = text.replace(new RegExp(`\\s(?:at some point|someday)${END}.*$`, "iu"), "");
  text = text.replace(/\s+/g, " ").trim();
  return text ? text[0].toUpperCase() + text.slice(1) : "Untitled Task";
}
