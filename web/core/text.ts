// Small text and map helpers shared by the task model, the task-file format and the
// exports. They exist so that every caller treats values from files the same way.

/** The text form of any value: none (null or undefined) is the empty text. */
export function textOf(value: unknown): string {
  if (value === null || value === undefined) return "";
  return typeof value === "string" ? value : String(value);
}

/**
 * The first `max` UTF-16 code units of `text`, one fewer when the cut would split a
 * surrogate pair: a lone surrogate must never reach a file name, a file or the native
 * side, where strict UTF-8 encoding would refuse or mangle it.
 */
export function cutCodeUnits(text: string, max: number): string {
  if (!(max > 0)) return "";
  if (text.length <= max) return text;
  const end = Math.floor(max);
  const last = text.charCodeAt(end - 1);
  const next = text.charCodeAt(end);
  const splitsPair = last >= 0xd800 && last <= 0xdbff && next >= 0xdc00 && next <= 0xdfff;
  return text.slice(0, splitsPair ? end - 1 : end);
}

/**
 * The text without the runs of `char` (one UTF-16 code unit) at its two ends. A pattern such
 * as /-+$/ would try every run inside the text again at each of its characters, which takes
 * minutes on a long run.
 */
export function trimChar(text: string, char: string): string {
  const code = char.charCodeAt(0);
  let start = 0;
  let end = text.length;
  while (start < end && text.charCodeAt(start) === code) start += 1;
  while (end > start && text.charCodeAt(end - 1) === code) end -= 1;
  return start === 0 && end === text.length ? text : text.slice(start, end);
}

const LONE_SURROGATES = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/**
 * The text with every half of a surrogate pair that has no other half replaced by U+FFFD,
 * which is what UTF-8 encoding would store for it anyway.
 */
export function wellFormedText(text: string): string {
  return text.replace(LONE_SURROGATES, "\ufffd");
}

/** A map read from a file or a caller: a non-null object that is not a list. */
export type KeyMap = Record<string, unknown>;

export function isKeyMap(value: unknown): value is KeyMap {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Sets an own, enumerable property even when the key is `__proto__`. Plain assignment of
 * that key would replace the object's prototype instead, so a task file carrying it could
 * change what every later lookup on the map finds.
 */
export function setOwn(target: KeyMap, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

/**
 * The map's own value for `key`, never one inherited from its prototype. (`hasOwnProperty`
 * rather than `Object.hasOwn`: the script engine runs the former inline, and reading a
 * large folder asks this dozens of times per task.)
 */
export function getOwn(map: KeyMap, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

/** A shallow copy of a map's own enumerable keys, in their order, safe for any key. */
export function copyKeyMap(map: KeyMap): KeyMap {
  const copy: KeyMap = {};
  for (const key of Object.keys(map)) setOwn(copy, key, map[key]);
  return copy;
}
