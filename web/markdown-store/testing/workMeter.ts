// A measure of how much text a piece of code reads, that does not depend on the machine or on
// how busy it is: while `measureWork` runs, the string, regular expression and array methods
// charge the characters or items they read. Methods that read from the start or at a
// position (charCodeAt, startsWith, indexOf from an offset, slice) charge what they pass over
// or copy; methods that read from the end or the whole text (endsWith, trim, split, replace,
// a pattern's test) charge the whole string they are called on. That is what they cost on a
// string built by appending, which is copied into one piece before they can read it, so
// asking such a question of a text while it grows shows up as work growing with the square
// of the text. Character access by index and appending with "+" are not seen: a loop that
// uses only those is not measured. Nor is the work inside a pattern: a pattern that tries a
// long run again from each of its characters (/-+$/ on a run of dashes) is charged one pass,
// so code on these paths trims such runs with loops instead.

type Method = (this: unknown, ...args: unknown[]) => unknown;

export class WorkBudgetExceeded extends Error {
  constructor(budget: number) {
    super(`The code read more than ${budget} characters`);
  }
}

function lengthOf(value: unknown): number {
  return typeof value === "string" || Array.isArray(value) ? value.length : 0;
}

// What a call costs, given its receiver, its arguments, its result and, for a pattern, where
// it started searching.
type Cost = (self: unknown, args: unknown[], result: unknown, start: number) => number;

const ONE: Cost = () => 1;
const RECEIVER: Cost = (self, _args, result) => Math.max(lengthOf(self), lengthOf(result));
const RESULT: Cost = (_self, _args, result) => lengthOf(result);
// indexOf and includes from an offset read up to the match, or to the end.
const SEARCH_FROM: Cost = (self, args) => {
  const text = String(self);
  const needle = String(args[0]);
  const from = Math.max(0, Math.trunc(Number(args[1] ?? 0)) || 0);
  const found = text.indexOf(needle, from);
  return Math.max(1, (found < 0 ? text.length : found + needle.length) - from);
};
const NEEDLE: Cost = (_self, args) => Math.max(1, lengthOf(args[0]));
// A pattern reads its input from where it starts to the end of its match, or to the end of
// the input when nothing matches; without the global or sticky flag it starts at 0.
const PATTERN: Cost = (self, args, result, start) => {
  const input = String(args[0]);
  const pattern = self as RegExp;
  const from = pattern.global || pattern.sticky ? start : 0;
  if (result === null || result === false) return Math.max(1, input.length - from);
  const end = Array.isArray(result) ? (result as RegExpExecArray).index + result[0].length : pattern.lastIndex;
  return Math.max(1, (pattern.global || pattern.sticky ? end : input.length) - from);
};

const STRING_COSTS: Record<string, Cost> = {
  at: ONE,
  charAt: ONE,
  charCodeAt: ONE,
  codePointAt: ONE,
  indexOf: SEARCH_FROM,
  includes: SEARCH_FROM,
  startsWith: NEEDLE,
  slice: RESULT,
  substring: RESULT,
  endsWith: RECEIVER,
  lastIndexOf: RECEIVER,
  split: RECEIVER,
  trim: RECEIVER,
  trimStart: RECEIVER,
  trimEnd: RECEIVER,
  replace: RECEIVER,
  replaceAll: RECEIVER,
  toLowerCase: RECEIVER,
  toUpperCase: RECEIVER,
  match: RECEIVER,
  matchAll: RECEIVER,
  search: RECEIVER,
  normalize: RECEIVER,
  concat: RECEIVER,
  repeat: RESULT,
  padStart: RESULT,
  padEnd: RESULT,
};

const ARRAY_COSTS: Record<string, Cost> = {
  join: RESULT,
  slice: RESULT,
  map: RECEIVER,
  filter: RECEIVER,
  forEach: RECEIVER,
  some: RECEIVER,
  every: RECEIVER,
  indexOf: RECEIVER,
  includes: RECEIVER,
  concat: RESULT,
  // Each removal from the front moves every item after it.
  shift: RECEIVER,
  unshift: RECEIVER,
  splice: RECEIVER,
};

const REGEXP_COSTS: Record<string, Cost> = { exec: PATTERN, test: PATTERN };

/**
 * Runs `run` and answers its result with the characters (and array items) it read. Once the
 * count passes `budget`, every measured call throws, so that code which does far too much
 * work stops early instead of running for minutes; the overrun is then raised from here even
 * if the code caught the error.
 */
export function measureWork<T>(run: () => T, budget = Number.POSITIVE_INFINITY): { result: T; work: number } {
  let work = 0;
  let over = false;
  let inside = false;
  const restore: (() => void)[] = [];
  const wrap = (target: object, costs: Record<string, Cost>): void => {
    for (const [name, cost] of Object.entries(costs)) {
      const original = (target as Record<string, Method>)[name];
      const measured: Method = function (this: unknown, ...args: unknown[]) {
        // The cost functions use these methods themselves.
        if (inside) return original.apply(this, args);
        const start = this instanceof RegExp ? this.lastIndex : 0;
        const result = original.apply(this, args);
        inside = true;
        try {
          work += cost(this, args, result, start);
        } finally {
          inside = false;
        }
        if (work > budget) {
          over = true;
          throw new WorkBudgetExceeded(budget);
        }
        return result;
      };
      Object.defineProperty(target, name, { value: measured, writable: true, configurable: true });
      restore.push(() => Object.defineProperty(target, name, { value: original, writable: true, configurable: true }));
    }
  };
  let result: T;
  try {
    wrap(String.prototype, STRING_COSTS);
    wrap(Array.prototype, ARRAY_COSTS);
    wrap(RegExp.prototype, REGEXP_COSTS);
    result = run();
  } finally {
    for (const undo of restore) undo();
  }
  if (over) throw new WorkBudgetExceeded(budget);
  return { result, work };
}
