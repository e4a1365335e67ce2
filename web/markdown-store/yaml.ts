// The YAML subset of task-file frontmatter: a reader, a writer, and the layout keeping that
// lets a rewrite touch only the keys the app owns. Task files are also written by other
// tools and by hand, so the reader takes what such tools commonly write (lists at their
// key's indentation, values folded over several lines, double-quoted escapes) and never
// turns a value into another one silently; the writer writes only forms that every YAML
// reader reads back to the same value.

import { isKeyMap, setOwn, wellFormedText, type KeyMap } from "../core";
import { VaultMessageError } from "./vaultMessages";

export const MAX_FRONTMATTER_DEPTH = 32;

export type YamlValue = null | boolean | number | string | YamlValue[] | KeyMap;

/**
 * Stores a key as an own entry. Plain assignment of "__proto__" would replace the map's
 * prototype instead, so that one key is defined; every other key is assigned, which keeps
 * maps fast.
 */
export function putEntry(map: KeyMap, key: string, value: unknown): void {
  if (key === "__proto__") setOwn(map, key, value);
  else map[key] = value;
}

function tooDeep(): VaultMessageError {
  return new VaultMessageError("tooDeep", { limit: MAX_FRONTMATTER_DEPTH });
}

// ---------------------------------------------------------------------------------------
// Numbers

/**
 * The number in plain decimal digits: the shortest digits that read back to the same
 * number, without an exponent (1e21 is written 1000000000000000000000). Not for NaN or
 * the infinities, which have no decimal form.
 */
export function plainDecimal(value: number): string {
  if (value === 0) return "0";
  const text = String(value);
  const match = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!match) return text;
  const [, sign, lead, rest = "", exponent] = match;
  const digits = lead + rest;
  const pointAt = 1 + Number(exponent);
  if (pointAt <= 0) return `${sign}0.${"0".repeat(-pointAt)}${digits}`;
  if (pointAt >= digits.length) return `${sign}${digits}${"0".repeat(pointAt - digits.length)}`;
  return `${sign}${digits.slice(0, pointAt)}.${digits.slice(pointAt)}`;
}

const NUMBER_FORM = /^-?\d+(?:\.\d+)?$/;
const SHORT_WHOLE_NUMBER = /^(?:0|-?[1-9]\d{0,14})$/;

/**
 * The number a decimal text stands for, or none when no number keeps it exactly: a
 * 20-digit id would come back with other digits, so it stays text.
 */
function exactNumber(text: string): number | null {
  // Whole numbers of up to 15 digits are always exact.
  if (SHORT_WHOLE_NUMBER.test(text)) return Number(text);
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  const negative = text.startsWith("-");
  const [whole, fraction = ""] = (negative ? text.slice(1) : text).split(".");
  let start = 0;
  while (start < whole.length - 1 && whole.charCodeAt(start) === 48) start += 1;
  let end = fraction.length;
  while (end > 0 && fraction.charCodeAt(end - 1) === 48) end -= 1;
  const integerDigits = whole.slice(start);
  const fractionDigits = fraction.slice(0, end);
  const canonical = fractionDigits === "" ? integerDigits : `${integerDigits}.${fractionDigits}`;
  if (canonical === "0") return 0;
  return plainDecimal(value) === (negative ? `-${canonical}` : canonical) ? value : null;
}

// ---------------------------------------------------------------------------------------
// Scalars

function isWhite(char: string | undefined): boolean {
  return char === " " || char === "\t";
}

function isWhiteCode(code: number): boolean {
  return code === 32 || code === 9;
}

function trimBlanks(text: string): string {
  return trimmedSlice(text, 0, text.length);
}

// The keys and values that nearly every task file writes. A piece of a line that is one
// of them is answered with the word itself instead of a new substring: a large vault has
// hundreds of thousands of them, and each substring is an allocation.
const COMMON_WORDS: readonly (readonly string[])[] = (() => {
  const words = [
    "schema_version", "id", "title", "matrix_id", "quadrant", "status", "completed", "position",
    "priority", "due", "due_time", "scheduled_start", "scheduled_end", "reminder_enabled",
    "reminder_at", "snoozed_until", "last_notified_at", "recurrence",
    "recurrence_last_completed_at", "created", "updated", "completed_at", "source", "tags", "ai",
    "classified", "confidence", "reason", "provider", "model", "original_text", "rewritten",
    "user_corrected", "null", "true", "false", "{}", "[]", "active", "normal", "high", "manual",
    "general",
  ];
  const byLength: string[][] = [];
  for (const word of words) (byLength[word.length] ??= []).push(word);
  return Array.from(byLength, (list) => list ?? []);
})();

/** The part of `text` from `start` to `end` without the blanks around it, cut once. */
function trimmedSlice(text: string, from: number, to: number): string {
  const start = blanksEnd(text, from, to);
  const end = blanksStart(text, start, to);
  if (start === 0 && end === text.length) return text;
  const length = end - start;
  if (length === 1) return text[start];
  const word = commonWordAt(text, start, end);
  return word ?? text.slice(start, end);
}

/** The common word that the text from `start` to `end` (two or more characters) is, if any. */
function commonWordAt(text: string, start: number, end: number): string | null {
  const length = end - start;
  const common = COMMON_WORDS[length];
  if (common === undefined) return null;
  // Compared here character by character: the words are few and short.
  const first = text.charCodeAt(start);
  const last = text.charCodeAt(end - 1);
  for (let index = 0; index < common.length; index += 1) {
    const word = common[index];
    if (word.charCodeAt(0) !== first || word.charCodeAt(length - 1) !== last) continue;
    let at = 1;
    while (at < length - 1 && word.charCodeAt(at) === text.charCodeAt(start + at)) at += 1;
    if (at >= length - 1) return word;
  }
  return null;
}

/**
 * Folds the line breaks of a quoted value the way YAML does: trailing and leading blanks
 * around a break go, a single break becomes one blank, and each empty line a line feed.
 * `escapes` turns on the double-quoted escapes, including a backslash that ends a line.
 * Gives none for text that is not a well-formed quoted value.
 */
function decodeQuoted(body: string, quote: '"' | "'"): string | null {
  // Most quoted values are one line without escapes.
  if (!body.includes("\n") && !body.includes(quote) && (quote === "'" || !body.includes("\\"))) return body;
  let out = "";
  let pending = "";
  let index = 0;
  const foldBreak = (escaped: boolean): void => {
    // `index` is at a line feed.
    let empties = 0;
    index += 1;
    while (isWhite(body[index])) index += 1;
    while (body[index] === "\n") {
      empties += 1;
      index += 1;
      while (isWhite(body[index])) index += 1;
    }
    if (empties > 0) out += "\n".repeat(empties);
    else if (!escaped) out += " ";
  };
  while (index < body.length) {
    const char = body[index];
    if (char === "\n") {
      pending = "";
      foldBreak(false);
      continue;
    }
    if (isWhite(char)) {
      pending += char;
      index += 1;
      continue;
    }
    out += pending;
    pending = "";
    if (quote === "'") {
      if (char === "'") {
        if (body[index + 1] !== "'") return null;
        out += "'";
        index += 2;
        continue;
      }
      out += char;
      index += 1;
      continue;
    }
    if (char === '"') return null;
    if (char !== "\\") {
      out += char;
      index += 1;
      continue;
    }
    const escape = body[index + 1];
    if (escape === "\n") {
      index += 1;
      foldBreak(true);
      continue;
    }
    const simple = SIMPLE_ESCAPES[escape ?? ""];
    if (simple !== undefined) {
      out += simple;
      index += 2;
      continue;
    }
    const width = escape === "x" ? 2 : escape === "u" ? 4 : escape === "U" ? 8 : 0;
    const hex = body.slice(index + 2, index + 2 + width);
    if (width === 0 || hex.length !== width || !HEX_DIGITS.test(hex)) return null;
    const code = Number.parseInt(hex, 16);
    if (code > 0x10ffff) return null;
    out += width === 4 ? String.fromCharCode(code) : String.fromCodePoint(code);
    index += 2 + width;
  }
  return out + pending;
}

const HEX_DIGITS = /^[0-9A-Fa-f]+$/;

const SIMPLE_ESCAPES: Readonly<Record<string, string>> = Object.assign(Object.create(null) as Record<string, string>, {
  "0": "\0",
  a: "\x07",
  b: "\b",
  t: "\t",
  "\t": "\t",
  n: "\n",
  v: "\v",
  f: "\f",
  r: "\r",
  e: "\x1b",
  " ": " ",
  '"': '"',
  "/": "/",
  "\\": "\\",
  N: "\x85",
  _: "\xa0",
  L: "\u2028",
  P: "\u2029",
});

/** A scalar from its written form; first match wins. */
export function parseScalar(text: string): YamlValue {
  if (text === "[]") return [];
  if (text === "{}") return {};
  if (text === "null" || text === "~") return null;
  if (text === "true") return true;
  if (text === "false") return false;
  if (NUMBER_FORM.test(text)) return exactNumber(text) ?? text;
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) {
    return decodeQuoted(text.slice(1, -1), '"') ?? text.slice(1, -1);
  }
  if (text.length >= 2 && text.startsWith("'") && text.endsWith("'")) {
    return decodeQuoted(text.slice(1, -1), "'") ?? text.slice(1, -1);
  }
  return text;
}

/**
 * A value written over several lines: a quoted value folded as YAML folds it, a plain one
 * by joining its lines (comment lines are not part of a plain value).
 */
function foldedScalar(first: string, continuation: readonly string[]): YamlValue {
  const quote = first[0];
  if (quote === '"' || quote === "'") {
    const raw = trimBlanks([first, ...continuation].join("\n"));
    if (raw.length >= 2 && raw.endsWith(quote)) {
      const decoded = decodeQuoted(raw.slice(1, -1), quote);
      if (decoded !== null) return decoded;
    }
  }
  let out = first;
  let empties = 0;
  for (const line of continuation) {
    const text = trimBlanks(line);
    if (text.startsWith("#")) continue;
    if (text === "") {
      empties += 1;
      continue;
    }
    if (out !== "") out += empties > 0 ? "\n".repeat(empties) : " ";
    out += text;
    empties = 0;
  }
  return out;
}

// Characters a plain or JSON-quoted value must not hold raw: YAML reads them as line
// breaks, refuses them, or treats them as a byte order mark.
const NOT_PRINTABLE = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u2028\u2029\ufeff\ufffe\uffff]/;
// Characters that force quotes wherever they stand, printable or not. A tab is printable,
// but YAML 1.1 readers stop at a raw tab inside a plain value.
const QUOTE_ANYWHERE = /[:#\t\n\r\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u2028\u2029\ufeff\ufffe\uffff]/;
const SURROGATE = /[\ud800-\udfff]/;
const NOT_PRINTABLE_ALL = new RegExp(NOT_PRINTABLE.source, "g");

// "=" and "<<" are the value and merge keys of YAML 1.1, which its readers refuse as texts.
const RESERVED_WORDS = new Set(["true", "false", "yes", "no", "on", "off", "y", "n", "null", "~", "=", "<<"]);
// YAML 1.1 readers also take signed hexadecimal and binary digits as numbers.
const LOOKS_NUMERIC =
  /^(?:[-+]?(?:[0-9][0-9_]*(?:\.[0-9_]*)?|\.[0-9_]+)(?:e[-+]?[0-9]+)?|[-+]?0x[0-9a-f_]+|[-+]?0b[01_]+|0o[0-7_]+|[-+]?\.(?:inf|nan))$/i;
const INDICATOR_START = /^[-?:,[\]{}#&*!|>'"%@`]/;

function mustQuote(text: string): boolean {
  return (
    QUOTE_ANYWHERE.test(text) ||
    /^\s|\s$/.test(text) ||
    INDICATOR_START.test(text) ||
    (text.length <= 5 && RESERVED_WORDS.has(text.toLowerCase())) ||
    LOOKS_NUMERIC.test(text) ||
    (SURROGATE.test(text) && wellFormedText(text) !== text)
  );
}

/** A JSON string, with the characters YAML reads differently escaped as well. */
function quoted(text: string): string {
  return JSON.stringify(text).replace(
    NOT_PRINTABLE_ALL,
    (char) => `\\u${char.charCodeAt(0).toString(16).padStart(4, "0")}`,
  );
}

/** The text of a value as the task file shows it: numbers in plain decimal. */
export function scalarText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number") return Number.isFinite(value) ? plainDecimal(value) : "";
  if (typeof value === "boolean") return value ? "true" : "false";
  if (Array.isArray(value) ? value.length === 0 : isKeyMap(value) && Object.keys(value).length === 0) return "";
  if (typeof value === "object") return JSON.stringify(value) ?? "";
  return String(value);
}

/** The written form of a scalar; first match wins. */
export function formatScalar(value: unknown): string {
  if (value === null || value === undefined || value === "") return "null";
  if (typeof value === "boolean") return value ? "true" : "false";
  // A number that has no decimal form is written as not set rather than as a word that
  // would read back as text.
  if (typeof value === "number") return Number.isFinite(value) ? plainDecimal(value) : "null";
  const text = scalarText(value);
  if (text === "") return "null";
  if (mustQuote(text)) return quoted(text);
  return parseScalar(text) === text ? text : quoted(text);
}

// ---------------------------------------------------------------------------------------
// Lines

// YAML indents and separates with blanks and tabs only; other white space is text.
function indentOf(line: string): number {
  let indent = 0;
  while (indent < line.length && isWhiteCode(line.charCodeAt(indent))) indent += 1;
  return indent;
}

function isBlank(line: string): boolean {
  return indentOf(line) === line.length;
}

function isComment(line: string): boolean {
  return line.charCodeAt(indentOf(line)) === 35; // "#"
}

function itemText(line: string): string | null {
  const indent = indentOf(line);
  if (line.charCodeAt(indent) !== 45) return null; // "-"
  if (indent + 1 === line.length) return "";
  return line.charCodeAt(indent + 1) === 32 ? line.slice(indent + 2) : null;
}

export interface KeyLine {
  indent: number;
  key: string;
  value: string;
}

/** A quoted key, with the index just past its closing quote, or none. */
function quotedKey(text: string): { key: string; end: number } | null {
  const quote = text[0];
  if (quote !== '"' && quote !== "'") return null;
  for (let index = 1; index < text.length; index += 1) {
    const char = text[index];
    if (quote === '"' && char === "\\") {
      index += 1;
      continue;
    }
    if (char !== quote) continue;
    if (quote === "'" && text[index + 1] === "'") {
      index += 1;
      continue;
    }
    const key = decodeQuoted(text.slice(1, index), quote);
    return key === null ? null : { key, end: index + 1 };
  }
  return null;
}

/**
 * A key line: the key is the shortest leading part followed by ":" and a blank or the end
 * of the line (a quoted key is read as the text it stands for), the value the rest.
 */
export function parseKeyLine(line: string): KeyLine | null {
  return keyLineAt(line, indentOf(line));
}

function keyLineAt(line: string, indent: number): KeyLine | null {
  // Works on offsets into the line: a large vault has hundreds of thousands of key lines,
  // and every substring made here is an allocation.
  if (indent === line.length) return null;
  const first = line.charCodeAt(indent);
  if (first === 35 || (first === 45 && line.charCodeAt(indent + 1) === 32)) return null; // "#", "- "
  if (first === 34 || first === 39) {
    const text = line.slice(indent);
    const quotedMatch = quotedKey(text);
    if (quotedMatch && text[quotedMatch.end] === ":" && /^(?:[ \t]|$)/.test(text.slice(quotedMatch.end + 1))) {
      return { indent, key: quotedMatch.key, value: trimBlanks(text.slice(quotedMatch.end + 1)) };
    }
  }
  let colon = line.indexOf(":", indent);
  while (colon >= 0 && colon + 1 < line.length && !isWhiteCode(line.charCodeAt(colon + 1))) {
    colon = line.indexOf(":", colon + 1);
  }
  if (colon < 0) return null;
  const key = trimmedSlice(line, indent, colon);
  if (key === "") return null;
  return { indent, key, value: trimmedSlice(line, colon + 1, line.length) };
}

// The chomping sign and the indentation digits may come in either order ("|-2", "|2-").
const BLOCK_INDICATOR = /^([|>])(?:([+-]?)(\d*)|(\d+)([+-]))$/;

/**
 * The text of a literal ("|") or folded (">") block; see the chomping note below. The
 * lines lose `indentation` leading blanks when it is given (a writer's indentation digit,
 * which keeps the blanks a text starts with), else their common indentation.
 */
export function blockScalar(lines: readonly string[], style: string, chomping = "", indentation = 0): string {
  // A loop rather than Math.min(...): a block of many lines would pass more arguments
  // than a call can take.
  let common = indentation;
  if (common <= 0) {
    let least = Number.POSITIVE_INFINITY;
    for (const line of lines) if (!isBlank(line)) least = Math.min(least, indentOf(line));
    common = Number.isFinite(least) ? least : 0;
  }
  const body = lines.map((line) => (isBlank(line) ? "" : line.slice(Math.min(common, indentOf(line)))));
  while (body.length > 0 && body[body.length - 1] === "") body.pop();
  let text: string;
  if (style === "|") {
    text = body.join("\n");
  } else {
    // A line joins the one before it with a blank; an empty line stands for a line feed.
    // Whether the text so far ends in a line's words is kept aside: asking the growing text
    // itself would copy it at every line.
    text = "";
    let afterWords = false;
    for (const line of body) {
      if (line === "") text += "\n";
      else text += afterWords ? ` ${line}` : line;
      afterWords = line !== "";
    }
  }
  // Unlike YAML, no final line break is kept unless "+" asks for one.
  return chomping === "+" ? `${text}\n` : text;
}

/** The lines after `start` that are blank or indented deeper than `parentIndent`. */
function deeperLines(lines: readonly string[], start: number, parentIndent: number): number {
  let end = start;
  for (let index = start; index < lines.length; index += 1) {
    const line = lines[index];
    const indent = indentOf(line);
    if (indent === line.length) continue;
    if (indent <= parentIndent) break;
    end = index + 1;
  }
  return end;
}

/**
 * The value that starts as `text` on line `at` (a key's or a list item's), with the lines
 * that belong to it. Answers the value and the index of the first line after it.
 */
function readValue(
  lines: readonly string[],
  at: number,
  parentIndent: number,
  text: string,
): { value: YamlValue; next: number } {
  const block = text[0] === "|" || text[0] === ">" ? BLOCK_INDICATOR.exec(text) : null;
  if (block) {
    let end = at + 1;
    while (end < lines.length && (isBlank(lines[end]) || indentOf(lines[end]) > parentIndent)) end += 1;
    const digits = block[3] || block[4];
    const indentation = digits ? parentIndent + Number(digits) : 0;
    return { value: blockScalar(lines.slice(at + 1, end), block[1], block[2] || block[5], indentation), next: end };
  }
  const quoted = quotedOverLines(lines, at, parentIndent, text);
  if (quoted) return quoted;
  const end = deeperLines(lines, at + 1, parentIndent);
  if (end === at + 1) return { value: text === "" ? null : parseScalar(text), next: end };
  return { value: foldedScalar(text, lines.slice(at + 1, end)), next: end };
}

/**
 * A quoted value whose closing quote is on a later line that is not indented, as some
 * writers leave it. The value runs to the line that closes it, but never past a line that
 * starts another key or item, so an unclosed quote cannot swallow the keys after it.
 */
function quotedOverLines(
  lines: readonly string[],
  at: number,
  parentIndent: number,
  text: string,
): { value: string; next: number } | null {
  const quote = text[0];
  if (quote !== '"' && quote !== "'") return null;
  // Nearly every quoted value is one line closed by its only other quote.
  const plainlyClosed =
    text.length >= 2 &&
    text.indexOf(quote, 1) === text.length - 1 &&
    !text.includes("\n") &&
    (quote === "'" || !text.includes("\\"));
  if (plainlyClosed) return null;
  // The value ends at its first quote that is not escaped: a later line can close it
  // only when that quote ends the line. Found in one pass, so that a quote left open over
  // thousands of lines costs no more than reading them.
  if (closingQuote(text, 1, quote) >= 0) return null;
  for (let index = at + 1; index < lines.length; index += 1) {
    const line = lines[index];
    const indent = indentOf(line);
    if (indent <= parentIndent && indent < line.length && (itemText(line) !== null || keyLineAt(line, indent))) return null;
    const close = closingQuote(line, 0, quote);
    if (close < 0) continue;
    if (trimmedSlice(line, close + 1, line.length) !== "") return null;
    const candidate = trimBlanks([text, ...lines.slice(at + 1, index + 1)].join("\n"));
    const value = decodeQuoted(candidate.slice(1, -1), quote);
    return value === null ? null : { value, next: index + 1 };
  }
  return null;
}

/** Where the first quote that is not escaped stands in `line` from `start`, or -1. */
function closingQuote(line: string, start: number, quote: string): number {
  for (let index = start; index < line.length; index += 1) {
    const char = line[index];
    if (quote === '"' && char === "\\") index += 1;
    else if (char === quote) {
      if (quote === "'" && line[index + 1] === "'") index += 1;
      else return index;
    }
  }
  return -1;
}

interface Frame {
  container: KeyMap | YamlValue[];
  /** Indentation of the key line that opened it; -1 for the top level. */
  indent: number;
}

/** The index of the first line from `index` that is neither blank nor a comment, or the line count. */
function nextContentIndex(lines: readonly string[], index: number): number {
  let at = index;
  while (at < lines.length && (isBlank(lines[at]) || isComment(lines[at]))) at += 1;
  return at;
}

/** The first line from `index` that is neither blank nor a comment. */
function nextContentLine(lines: readonly string[], index: number): string | undefined {
  return lines[nextContentIndex(lines, index)];
}

/** The key map of a frontmatter text. */
export function parseFrontmatter(text: string): KeyMap {
  return readPlainFrontmatter(text) ?? readFrontmatterLines(text);
}

// ---------------------------------------------------------------------------------------
// The plain form

/** A letter, a digit or "_": the characters of the keys a plain frontmatter has. */
function isKeyCode(code: number): boolean {
  return (
    (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || (code >= 48 && code <= 57) || code === 95
  );
}

/**
 * Where the key of a plain key line that starts at `start` ends (at its ":"), or -1 when the
 * line is no such key line: a key of letters, digits and "_", then ":" and a blank or the
 * end of the line.
 */
function plainKeyEnd(text: string, start: number, end: number): number {
  let at = start;
  while (at < end && isKeyCode(text.charCodeAt(at))) at += 1;
  if (at === start || at === end || text.charCodeAt(at) !== 58) return -1; // ":"
  return at + 1 === end || text.charCodeAt(at + 1) === 32 ? at : -1;
}

/** Where the blanks from `start` end. */
function blanksEnd(text: string, start: number, end: number): number {
  while (start < end && isWhiteCode(text.charCodeAt(start))) start += 1;
  return start;
}

/** Where the blanks before `end` start. */
function blanksStart(text: string, start: number, end: number): number {
  while (end > start && isWhiteCode(text.charCodeAt(end - 1))) end -= 1;
  return end;
}

/** The digits from `start`; answers where they end. */
function digitsEnd(text: string, start: number, end: number): number {
  let at = start;
  while (at < end) {
    const code = text.charCodeAt(at);
    if (code < 48 || code > 57) break;
    at += 1;
  }
  return at;
}

/**
 * The value of the one-line text from `start` to `end` (blanks around it already cut), as
 * `parseScalar` reads it, found from its characters without cutting it out where it is a
 * word or a number; or undefined when the text could be more than one line's value (a
 * block, a quote left open on the line).
 */
function plainValueAt(text: string, start: number, end: number): YamlValue | undefined {
  const length = end - start;
  const first = text.charCodeAt(start);
  if (first === 124 || first === 62) return undefined; // "|", ">"
  if (first === 34 || first === 39) {
    // '"', "'": closed by its only other quote, and for '"' with no escape in it.
    for (let at = start + 1; at < end - 1; at += 1) {
      const code = text.charCodeAt(at);
      if (code === first || (first === 34 && code === 92)) return undefined; // a quote, "\\"
    }
    if (length < 2 || text.charCodeAt(end - 1) !== first) return undefined;
    return parseScalar(text.slice(start, end));
  }
  if (length === 1) {
    if (first === 126) return null; // "~"
  } else {
    // "[]", "{}", "null", "true" and "false" are common words: one lookup tells them.
    const word = commonWordAt(text, start, end);
    if (word !== null) {
      if (word === "[]") return [];
      if (word === "{}") return {};
      if (word === "null") return null;
      if (word === "true") return true;
      if (word === "false") return false;
      return word;
    }
  }
  if (first === 45 || (first >= 48 && first <= 57)) {
    // "-" or a digit: a decimal number when the whole text is one.
    const wholeStart = first === 45 ? start + 1 : start;
    const wholeEnd = digitsEnd(text, wholeStart, end);
    if (wholeEnd === end && wholeEnd > wholeStart && wholeEnd - wholeStart <= 15 &&
        (text.charCodeAt(wholeStart) !== 48 || (wholeEnd - wholeStart === 1 && first !== 45))) {
      // Up to 15 digits without a leading zero are always exact.
      let value = 0;
      for (let at = wholeStart; at < wholeEnd; at += 1) value = value * 10 + (text.charCodeAt(at) - 48);
      return first === 45 ? -value : value;
    }
    // A decimal fraction, or a whole number written longer: read as the full reader does.
    const isNumber =
      wholeEnd > wholeStart &&
      (wholeEnd === end ||
        (text.charCodeAt(wholeEnd) === 46 && end > wholeEnd + 1 && digitsEnd(text, wholeEnd + 1, end) === end));
    if (isNumber) return parseScalar(text.slice(start, end));
  }
  // Neither a number, a quote nor one of the words above: the text itself.
  return length === 1 ? text[start] : text.slice(start, end);
}

/**
 * The key map of a frontmatter in the plain form that the app writes and most tools do:
 * key lines at the margin with one-line values, and keys without a value that open a map
 * or a list one level deeper, whose lines are indented by two more blanks: a map's lines
 * are key lines of the same kind, a list's are items with one-line values. Nearly every
 * task file is read here, in one pass over the text and without a piece per line; anything
 * else (blank and comment lines, tabs, quoted keys, values over several lines, other
 * indentation, maps inside lists) answers none, and the full reader below takes the text.
 * For the texts it reads, it gives exactly what the full reader gives.
 */
export function readPlainFrontmatter(text: string): KeyMap | null {
  if (text.includes("\t") || text.includes("\r")) return null;
  const top: KeyMap = {};
  // The maps and lists open at each level: the top map, then the one each level's lines
  // (indented by two blanks a level) go into.
  const open: (KeyMap | YamlValue[])[] = [top];
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    if (end === start) {
      // A blank line: only the text's very end may be one (the text is then done).
      if (end === text.length) break;
      return null;
    }
    const at = blanksEnd(text, start, end);
    const level = (at - start) / 2;
    // A line of blanks, an odd indentation, or one deeper than the open levels.
    if (at === end || !Number.isInteger(level) || level >= open.length) return null;
    // A line less indented closes the levels below its own.
    open.length = level + 1;
    const container = open[level];
    if (Array.isArray(container)) {
      if (text.charCodeAt(at) !== 45) return null; // "-"
      if (at + 1 === end) container.push(null);
      else {
        if (text.charCodeAt(at + 1) !== 32) return null;
        const from = blanksEnd(text, at + 2, end);
        const to = blanksStart(text, from, end);
        const value = from === to ? null : plainValueAt(text, from, to);
        if (value === undefined) return null;
        container.push(value);
      }
      start = end + 1;
      continue;
    }
    const colon = plainKeyEnd(text, at, end);
    if (colon < 0) return null;
    const key = trimmedSlice(text, at, colon);
    const from = blanksEnd(text, colon + 1, end);
    const to = blanksStart(text, from, end);
    if (from === to) {
      // A map, or a list when the next line is an item one level deeper; with no line
      // one level deeper after it, an empty map. The full reader refuses to go as deep
      // as the deepest levels, so they are left to it.
      if (open.length >= MAX_FRONTMATTER_DEPTH) return null;
      const item = end + 1 + 2 * (level + 1);
      let opensList = item < text.length && text.charCodeAt(item) === 45 && blanksEnd(text, end + 1, item) === item;
      if (opensList && item + 1 < text.length) {
        const after = text.charCodeAt(item + 1);
        opensList = after === 32 || after === 10;
      }
      const opened: KeyMap | YamlValue[] = opensList ? [] : {};
      putEntry(container, key, opened);
      open.push(opened);
    } else {
      const read = plainValueAt(text, from, to);
      if (read === undefined) return null;
      putEntry(container, key, read);
    }
    start = end + 1;
  }
  return top;
}

// ---------------------------------------------------------------------------------------
// The full reader

/** The key map of any frontmatter text, line by line. */
export function readFrontmatterLines(text: string): KeyMap {
  const top: KeyMap = {};
  const stack: Frame[] = [{ container: top, indent: -1 }];
  const lines = text.split("\n");
  let index = 0;
  while (index < lines.length) {
    const line = lines[index];
    const indent = indentOf(line);
    const first = line.charCodeAt(indent);
    if (indent === line.length || first === 35) {
      // Blank and comment lines.
      index += 1;
      continue;
    }
    const item = first === 45 ? itemText(line) : null;
    while (stack.length > 1) {
      const frame = stack[stack.length - 1];
      // A list also keeps items written at its key's own indentation.
      const keeps = Array.isArray(frame.container)
        ? indent > frame.indent || (indent === frame.indent && item !== null)
        : indent > frame.indent;
      if (keeps) break;
      stack.pop();
    }
    const current = stack[stack.length - 1];
    if (current.container === top && indent > 0) {
      index += 1;
      continue;
    }
    if (item !== null) {
      if (!Array.isArray(current.container)) {
        index += 1;
        continue;
      }
      const read = readValue(lines, index, indent, trimBlanks(item));
      current.container.push(read.value);
      index = read.next;
      continue;
    }
    const keyLine = Array.isArray(current.container) ? null : keyLineAt(line, indent);
    if (!keyLine || Array.isArray(current.container)) {
      index += 1;
      continue;
    }
    const map = current.container;
    if (keyLine.value !== "") {
      const read = readValue(lines, index, indent, keyLine.value);
      putEntry(map, keyLine.key, read.value);
      index = read.next;
      continue;
    }
    const following = nextContentLine(lines, index + 1);
    const opensList = following !== undefined && itemText(following) !== null && indentOf(following) >= indent;
    if (stack.length >= MAX_FRONTMATTER_DEPTH) throw tooDeep();
    const container: KeyMap | YamlValue[] = opensList ? [] : {};
    putEntry(map, keyLine.key, container);
    stack.push({ container, indent });
    index += 1;
  }
  return top;
}

// ---------------------------------------------------------------------------------------
// Writing

/** Appends every line; spreading a long list into one call would overflow the call stack. */
function appendAll(out: string[], lines: readonly string[]): void {
  for (const line of lines) out.push(line);
}

// Files share most of their keys, so each key's written form is worked out once.
const KEY_FORMS = new Map<string, string>();

function formatKey(key: string): string {
  let form = KEY_FORMS.get(key);
  if (form === undefined) {
    form = key !== "" && !mustQuote(key) && parseScalar(key) === key ? key : quoted(key);
    if (KEY_FORMS.size < 4096) KEY_FORMS.set(key, form);
  }
  return form;
}

/** The lines of a map, each key at `indent` blanks. */
export function renderYaml(map: KeyMap, indent = 0, depth = 1): string[] {
  if (depth > MAX_FRONTMATTER_DEPTH) throw tooDeep();
  const pad = " ".repeat(indent);
  const lines: string[] = [];
  for (const key of Object.keys(map)) {
    const value = map[key];
    const head = `${pad}${formatKey(key)}:`;
    if (Array.isArray(value)) {
      if (value.length === 0) {
        lines.push(`${head} []`);
        continue;
      }
      lines.push(head);
      for (const item of value) lines.push(`${pad}  - ${formatScalar(item)}`);
    } else if (isKeyMap(value)) {
      if (Object.keys(value).length === 0) {
        lines.push(`${head} {}`);
        continue;
      }
      lines.push(head);
      appendAll(lines, renderYaml(value, indent + 2, depth + 1));
    } else {
      lines.push(`${head} ${formatScalar(value)}`);
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------------------
// Keeping the layout of an existing frontmatter

export interface Segment {
  /** The top-level key the lines belong to, or none for comments and stray lines. */
  key: string | null;
  lines: string[];
}

/**
 * Cuts a frontmatter text into runs of lines: each top-level key with the lines that
 * belong to it, and the lines around them that belong to no key.
 */
export function segmentFrontmatter(text: string): Segment[] {
  const segments: Segment[] = [];
  if (text === "") return segments;
  const lines = (text.includes("\r") ? text.replace(/\r\n/g, "\n") : text).split("\n");
  let current: Segment | null = null;
  // A key that opens a list keeps the items at column 0, and the comments among them,
  // until the next line at column 0 that is neither.
  let listAtColumnZero = false;
  // A quoted value that closes on a later line at column 0 keeps those lines too.
  let quotedUntil = -1;
  // The current key has nothing after its colon: its value is the indented lines below.
  let opensContainer = false;
  // The index of the next line that is neither blank nor a comment, once looked up.
  let contentAfter = -1;
  lines.forEach((line, index) => {
    if (current && index < quotedUntil) {
      current.lines.push(line);
      return;
    }
    const keyLine = parseKeyLine(line);
    if (keyLine && keyLine.indent === 0) {
      current = { key: keyLine.key, lines: [line] };
      segments.push(current);
      opensContainer = keyLine.value === "";
      quotedUntil = quotedOverLines(lines, index, 0, keyLine.value)?.next ?? -1;
      const following = nextContentLine(lines, index + 1);
      // The reader keeps items at the key's own column in the list, also after deeper ones.
      listAtColumnZero = keyLine.value === "" && following !== undefined && itemText(following) !== null;
      return;
    }
    const atColumnZero = !isBlank(line) && indentOf(line) === 0;
    if (current && listAtColumnZero && atColumnZero && (itemText(line) !== null || isComment(line))) {
      current.lines.push(line);
      return;
    }
    // The reader passes over comments, so a comment followed by more indented lines of the
    // map or list the current key opened stays inside that key's run.
    if (current && opensContainer && atColumnZero && isComment(line)) {
      // Found once for a whole run of comments, so a long run is not scanned again per line.
      if (contentAfter <= index) contentAfter = nextContentIndex(lines, index + 1);
      const following = lines[contentAfter];
      if (following !== undefined && indentOf(following) > 0) {
        current.lines.push(line);
        return;
      }
    }
    if (atColumnZero) listAtColumnZero = false;
    if (current && !atColumnZero) {
      current.lines.push(line);
      return;
    }
    if (current && current.key === null) {
      current.lines.push(line);
      return;
    }
    current = { key: null, lines: [line] };
    segments.push(current);
    opensContainer = false;
  });
  return segments;
}

// A loop, not /\n+$/: that pattern tries every run of line feeds inside the text again at
// each of its characters, which takes minutes on a frontmatter with a long run of blank lines.
function trimTrailingLineFeeds(text: string): string {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 10) end -= 1;
  return end === text.length ? text : text.slice(0, end);
}

function renderKey(key: string, value: unknown): string[] {
  const single: KeyMap = {};
  putEntry(single, key, value);
  return renderYaml(single);
}

/**
 * The frontmatter text of a rewrite: the previous text's layout, comments and unknown keys
 * kept, each key of the new map rewritten in its old place or added after the others.
 */
export function mergeFrontmatter(previousText: string, newMap: KeyMap, previousMap: KeyMap = {}): string {
  const out: string[] = [];
  const seen = new Set<string>();
  const written = new Set<string>();
  for (const segment of segmentFrontmatter(previousText)) {
    const key = segment.key;
    if (key !== null) seen.add(key);
    if (key === null || !Object.hasOwn(newMap, key)) {
      appendAll(out, segment.lines);
      continue;
    }
    if (!written.has(key)) {
      appendAll(out, renderKey(key, newMap[key]));
      written.add(key);
    }
    // Comments at column 0 are the user's and stay, whatever happens to the key's value.
    for (const line of segment.lines) if (indentOf(line) === 0 && isComment(line)) out.push(line);
  }
  for (const key of Object.keys(newMap)) {
    if (!written.has(key)) appendAll(out, renderKey(key, newMap[key]));
  }
  for (const key of Object.keys(previousMap)) {
    if (!Object.hasOwn(newMap, key) && !seen.has(key)) appendAll(out, renderKey(key, previousMap[key]));
  }
  return trimTrailingLineFeeds(out.join("\n"));
}
