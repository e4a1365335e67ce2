// Reads due days, due times and reminder wishes out of a capture's own words, so the AI
// pipeline never has to trust a model with dates. English only; works on the folded text
// and never changes the text itself.

import { localDayKey } from "../dates";
import { foldText } from "../task";

export interface DateHints {
  due?: string;
  dueTime?: string;
  reminderEnabled?: boolean;
  reminderAt?: string;
}

interface DateCandidate {
  due: string;
  index: number;
  occasion: boolean;
  time: string;
}

interface ClockTime {
  time: string;
  index: number;
}

const B = "(?<![\\p{L}\\p{N}])";
const E = "(?![\\p{L}\\p{N}])";

function wordRe(body: string, flags = "gu"): RegExp {
  return new RegExp(`${B}(?:${body})${E}`, flags);
}

function hasWord(text: string, body: string): boolean {
  return wordRe(body, "u").test(text);
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

function keyOf(date: Date): string {
  return localDayKey(date);
}

/** The local calendar day `n` days after the instant's local day. */
export function addDaysLocal(instant: Date, n: number): string {
  const day = new Date(instant.getFullYear(), instant.getMonth(), instant.getDate() + n, 12);
  return keyOf(day);
}

/** That local date and time as an ISO instant; empty unless all five numbers are integers. */
export function localMomentIso(dayKey: string, time: string): string {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(dayKey ?? ""));
  const clock = /^(\d{1,2}):(\d{2})$/.exec(String(time ?? ""));
  if (!day || !clock) return "";
  const [y, m, d, hh, mm] = [day[1], day[2], day[3], clock[1], clock[2]].map(Number);
  const moment = new Date(y, m - 1, d, hh, mm, 0, 0);
  return Number.isNaN(moment.getTime()) ? "" : moment.toISOString();
}

/** The next Sunday's day key; today when today is Sunday. */
export function comingSunday(instant: Date): string {
  return addDaysLocal(instant, (7 - instant.getDay()) % 7);
}

const MONTHS: ReadonlyArray<readonly string[]> = [
  ["jan", "january"],
  ["feb", "february"],
  ["mar", "march"],
  ["apr", "april"],
  ["may"],
  ["jun", "june"],
  ["jul", "july"],
  ["aug", "august"],
  ["sep", "sept", "september"],
  ["oct", "october"],
  ["nov", "november"],
  ["dec", "december"],
];
const FULL_MONTHS = MONTHS.map((names) => names[names.length - 1]);
const MONTH_ALT = MONTHS.flat()
  .sort((a, b) => b.length - a.length)
  .join("|");
const WEEKDAYS = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];

function monthIndex(name: string): number {
  return MONTHS.findIndex((names) => names.includes(name));
}

function realDay(year: number, month0: number, day: number): string {
  const date = new Date(year, month0, day, 12);
  if (date.getFullYear() !== year || date.getMonth() !== month0 || date.getDate() !== day) return "";
  return keyOf(date);
}

function monthDayDate(month0: number, day: number, year: number | null, now: Date): string {
  if (!(day >= 1 && day <= 31)) return "";
  if (year !== null) return realDay(year, month0, day);
  const today = keyOf(now);
  const thisYear = realDay(now.getFullYear(), month0, day);
  if (thisYear && thisYear >= today) return thisYear;
  if (!thisYear) {
    // 29 February in a non-leap year may still exist next year.
    return realDay(now.getFullYear() + 1, month0, day);
  }
  return realDay(now.getFullYear() + 1, month0, day);
}

const NUMBER_WORDS: Record<string, number> = {
  a: 1, an: 1, one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, couple: 2, few: 3,
};
const NUMBER_ALT = "\\d+|an|a|one|two|three|four|five|six|seven|couple|few";

function numberOf(word: string): number {
  return /^\d+$/.test(word) ? Number(word) : (NUMBER_WORDS[word] ?? NaN);
}

function relativeMatch(r: string, units: string): { n: number; unit: string } | null {
  const re = wordRe(`(?:in|within)\\s+(?:the\\s+next\\s+)?(?:a\\s+)?(${NUMBER_ALT})\\s+(?:of\\s+)?(${units})`, "u");
  const match = re.exec(r);
  if (!match) return null;
  const n = numberOf(match[1]);
  return Number.isFinite(n) ? { n, unit: match[2] } : null;
}

const MINUTE_UNITS = "minutes|minute|mins|min|hours|hour|hrs|hr";

function relativeMinutes(r: string): number | null {
  if (hasWord(r, "(?:in|within)\\s+half\\s+an\\s+hour")) return 30;
  const found = relativeMatch(r, MINUTE_UNITS);
  if (!found) return null;
  return found.unit.startsWith("h") ? found.n * 60 : found.n;
}

function relativeDayOffset(r: string): number | null {
  if (relativeMinutes(r) !== null) return 0;
  if (hasWord(r, "shortly|right away|in a bit|in a moment|in a minute|in a sec|in a second|later today")) return 0;
  const found = relativeMatch(r, `${MINUTE_UNITS}|days|day|weeks|week`);
  if (!found) return null;
  if (found.unit.startsWith("m")) return 0;
  if (found.unit.startsWith("h")) return Math.floor(found.n / 24);
  if (found.unit.startsWith("d")) return found.n;
  return found.n * 7;
}

function occasionAfter(r: string, end: number): boolean {
  return /^(?:\s?(?:morning|afternoon|evening|night))?(?:'s|’s)(?![\p{L}\p{N}])/u.test(r.slice(end, end + 24));
}

function findDateCandidates(r: string, now: Date): DateCandidate[] {
  const found: DateCandidate[] = [];
  const add = (due: string, index: number, occasion = false, time = "") => {
    if (due) found.push({ due, index, occasion, time });
  };
  for (const m of r.matchAll(/(?<!\d)(20\d{2}-\d{2}-\d{2})(?!\d)/g)) add(m[1], m.index);
  const monthFirst = wordRe(`(${MONTH_ALT})\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?(?:,?\\s+(20\\d{2}))?`);
  for (const m of r.matchAll(monthFirst)) {
    add(monthDayDate(monthIndex(m[1]), Number(m[2]), m[3] ? Number(m[3]) : null, now), m.index);
  }
  const dayFirst = wordRe(`(\\d{1,2})(?:st|nd|rd|th)?\\s+(${MONTH_ALT})\\.?(?:,?\\s+(20\\d{2}))?`);
  for (const m of r.matchAll(dayFirst)) {
    add(monthDayDate(monthIndex(m[2]), Number(m[1]), m[3] ? Number(m[3]) : null, now), m.index);
  }
  for (const m of r.matchAll(wordRe("the\\s+(\\d{1,2})(?:st|nd|rd|th)"))) {
    const day = Number(m[1]);
    const month = day >= now.getDate() ? now.getMonth() : now.getMonth() + 1;
    const target = new Date(now.getFullYear(), month, 1, 12);
    add(realDay(target.getFullYear(), target.getMonth(), day), m.index);
  }
  for (const m of r.matchAll(wordRe("(?:(?:by|before)\\s+)?(?:the\\s+)?end\\s+of\\s+(?:the\\s+|this\\s+)?month"))) {
    add(keyOf(new Date(now.getFullYear(), now.getMonth() + 1, 0, 12)), m.index);
  }
  const weekday = new RegExp(`${B}(?:(this|next|last|past)\\s+)?(${WEEKDAYS.join("|")})('s|’s)?(?![\\p{L}\\p{N}])`, "gu");
  for (const m of r.matchAll(weekday)) {
    if (m[1] === "last" || m[1] === "past") continue;
    let ahead = (WEEKDAYS.indexOf(m[2]) - now.getDay() + 7) % 7;
    if (ahead === 0 && m[1] === "next") ahead = 7;
    const end = m.index + m[0].length;
    add(addDaysLocal(now, ahead), m.index, Boolean(m[3]) || occasionAfter(r, end));
  }
  const spans: Array<[number, number]> = [];
  for (const m of r.matchAll(wordRe("(?:the\\s+)?day\\s+after\\s+tomorrow"))) {
    spans.push([m.index, m.index + m[0].length]);
    add(addDaysLocal(now, 2), m.index, occasionAfter(r, m.index + m[0].length));
  }
  for (const m of r.matchAll(wordRe("tomorrow|tomorow|tommorow|tommorrow"))) {
    if (spans.some(([start, end]) => m.index >= start && m.index < end)) continue;
    add(addDaysLocal(now, 1), m.index, occasionAfter(r, m.index + m[0].length));
  }
  const todayTimes: Record<string, string> = {
    tonight: "20:00", "this evening": "20:00", "dinner tonight": "20:00", "this morning": "09:00", "this afternoon": "15:00",
  };
  const todayWords = "dinner\\s+tonight|today|tonight|this\\s+morning|this\\s+afternoon|this\\s+evening|before\\s+midnight|before\\s+dinner|afternoon\\s+call";
  for (const m of r.matchAll(wordRe(todayWords))) {
    const phrase = m[0].replace(/\s+/g, " ");
    add(keyOf(now), m.index, occasionAfter(r, m.index + m[0].length), todayTimes[phrase] ?? "");
  }
  for (const m of r.matchAll(wordRe("(?:(this|next|last)\\s+)?weekends?"))) {
    if (m[1] === "last") continue;
    const sunday = comingSunday(now);
    const day = new Date(Number(sunday.slice(0, 4)), Number(sunday.slice(5, 7)) - 1, Number(sunday.slice(8, 10)), 12);
    add(m[1] === "next" ? addDaysLocal(day, 7) : sunday, m.index);
  }
  if (found.length === 0) {
    const offset = relativeDayOffset(r);
    if (offset !== null) {
      const minutes = relativeMinutes(r);
      if (minutes !== null) {
        const moment = relativeDueMoment(now, minutes);
        add(keyOf(moment), r.length, false, `${pad2(moment.getHours())}:${pad2(moment.getMinutes())}`);
      } else {
        add(addDaysLocal(now, offset), r.length);
      }
    }
  }
  return found;
}

function relativeDueMoment(now: Date, minutes: number): Date {
  const step = 300_000;
  const at = now.getTime() + minutes * 60_000;
  return new Date(Math.ceil(at / step) * step);
}

const CORRECTION = "no wait|actually|make that|i mean|scratch that|pardon";

function chooseDateCandidate(candidates: DateCandidate[], r: string): DateCandidate | null {
  if (candidates.length === 0) return null;
  const plain = candidates.filter((c) => !c.occasion);
  const pool = plain.length > 0 ? plain : candidates;
  let best = pool[0];
  const corrected = hasWord(r, CORRECTION);
  for (const c of pool.slice(1)) {
    if (corrected ? c.index > best.index : c.due < best.due || (c.due === best.due && c.index < best.index)) best = c;
  }
  return best;
}

function toClock24(hour: number, minutes: number, meridiem: "am" | "pm"): string {
  if (!Number.isInteger(hour) || !Number.isInteger(minutes) || hour < 1 || hour > 12 || minutes < 0 || minutes > 59) return "";
  return `${pad2((hour % 12) + (meridiem === "pm" ? 12 : 0))}:${pad2(minutes)}`;
}

function defaultMeridiem(hour: number): "am" | "pm" {
  return hour >= 7 && hour <= 11 ? "am" : "pm";
}

function nearestDayPart(text: string, start: number, end: number): "am" | "pm" | null {
  let best: { distance: number; meridiem: "am" | "pm" } | null = null;
  for (const word of ["after work", "afternoon", "evening", "night", "morning"]) {
    for (const m of text.matchAll(wordRe(word.replace(" ", "\\s+")))) {
      const wordEnd = m.index + m[0].length;
      const distance = wordEnd <= start ? start - wordEnd : m.index >= end ? m.index - end : 0;
      if (!best || distance < best.distance) best = { distance, meridiem: word === "morning" ? "am" : "pm" };
    }
  }
  return best ? best.meridiem : null;
}

/** The first clock time a text states, with its position. */
export function findClockTime(text: string): ClockTime | null {
  // Midnight tonight ends today, as before midnight does; midnight alone is the day's start.
  const named = /(?<![\p{L}\p{N}])(before\s+midnight|midnight\s+tonight|noon|midnight)(?![\p{L}\p{N}])/u.exec(text);
  if (named) {
    const word = named[1];
    return { time: word === "noon" ? "12:00" : word === "midnight" ? "00:00" : "23:59", index: named.index };
  }
  const twelve = new RegExp(
    `(?:${B}(?:at|by|before|around|after|from|until|due\\s+by|due)\\s*)?(?<!\\d)(0?[1-9]|1[0-2])(?:[:.](\\d{2}))?\\s*([ap])\\.?m\\.?(?![\\p{L}\\p{N}])`,
    "u",
  );
  const t = twelve.exec(text);
  if (t) {
    const minutes = t[2] ? Number(t[2]) : 0;
    if (minutes > 59) return null;
    const time = toClock24(Number(t[1]), minutes, t[3] === "a" ? "am" : "pm");
    return time ? { time, index: t.index } : null;
  }
  for (const m of text.matchAll(/(?<![\d-])(\d{1,2})[:.](\d{2})(?![-\d])/g)) {
    const hour = Number(m[1]);
    const minutes = Number(m[2]);
    if (hour > 23 || minutes > 59) continue;
    let meridiem: "am" | "pm" | null = null;
    if (hour >= 1 && hour <= 12) {
      meridiem = nearestDayPart(text, m.index, m.index + m[0].length);
      if (!meridiem && m[1].length === 1) meridiem = defaultMeridiem(hour);
    }
    const time = meridiem ? toClock24(hour, minutes, meridiem) : `${pad2(hour)}:${pad2(minutes)}`;
    return { time, index: m.index };
  }
  const bare = new RegExp(`${B}(?:at|around|by|before)\\s+(1[0-2]|0?[1-9])(?![\\p{L}\\p{N}]|[:.]\\d)`, "u").exec(text);
  if (bare) {
    const hour = Number(bare[1]);
    const meridiem = nearestDayPart(text, bare.index, bare.index + bare[0].length) ?? defaultMeridiem(hour);
    return { time: toClock24(hour, 0, meridiem), index: bare.index };
  }
  return null;
}

function monthOnlyDate(r: string, now: Date): string {
  const text = r.replace(wordRe(`(?:since|last)\\s+(?:${FULL_MONTHS.join("|")})`), " ");
  if (hasWord(text, "next\\s+month")) return keyOf(new Date(now.getFullYear(), now.getMonth() + 1, 1, 12));
  for (const m of text.matchAll(wordRe(FULL_MONTHS.join("|")))) {
    if (m[0] === "may" && !/(?:^|[^\p{L}\p{N}])(?:in|by|until|before|early|mid|late|end of)\s$/u.test(text.slice(0, m.index))) continue;
    const month = FULL_MONTHS.indexOf(m[0]);
    const year = month < now.getMonth() ? now.getFullYear() + 1 : now.getFullYear();
    return keyOf(new Date(year, month, 1, 12));
  }
  return "";
}

const TIME_WORDS: ReadonlyArray<[string, string]> = [
  ["morning", "09:00"],
  ["afternoon", "15:00"],
  ["lunch", "12:00"],
  ["dinner", "18:00"],
  ["after\\s+work", "18:00"],
  ["tonight", "20:00"],
  ["evening", "20:00"],
  ["night", "20:00"],
];

function firstTimeWord(r: string): string {
  let best: { index: number; time: string } | null = null;
  for (const [word, time] of TIME_WORDS) {
    const m = wordRe(word, "u").exec(r);
    if (m && (!best || m.index < best.index)) best = { index: m.index, time };
  }
  return best ? best.time : "";
}

/** The date hints one text states, read against `now`. */
export function parseDateHints(text: string, now: Date): DateHints {
  const n = String(text ?? "").toLowerCase();
  const r = foldText(text);
  const candidates = findDateCandidates(r, now);
  const chosen = chooseDateCandidate(candidates, r);
  let clock = findClockTime(n);
  if (clock && chosen) {
    const at = clock.index;
    if (candidates.some((c) => c.due !== chosen.due && c.index <= at && at - c.index <= 16)) clock = null;
  }
  let due = chosen?.due ?? "";
  if (!due && hasWord(r, "after\\s+work|before\\s+lunch|by\\s+lunch")) due = keyOf(now);
  if (!due) due = monthOnlyDate(r, now);
  if (!due && clock && !hasWord(r, "next\\s+week")) due = keyOf(now);
  if (!due) return {};
  let dueTime = clock?.time || chosen?.time || "";
  if (!dueTime && hasWord(n, "before\\s+midnight|midnight\\s+tonight")) dueTime = "23:59";
  if (!dueTime) dueTime = firstTimeWord(r);
  const hints: DateHints = { due };
  if (dueTime) {
    hints.dueTime = dueTime;
    if (hasWord(n, "remind|reminder|notify|notification|alert|alarm")) {
      const at = localMomentIso(due, dueTime);
      if (at) {
        hints.reminderEnabled = true;
        hints.reminderAt = at;
      }
    }
  }
  return hints;
}

/** Whether the segment says a time of day itself, so a carried time must not replace it. */
function statesTimeOfDay(segment: string): boolean {
  const lower = segment.toLowerCase();
  return findClockTime(lower) !== null || hasWord(lower, "morning|afternoon|evening|night|tonight|noon|midnight|after\\s+work|lunch|dinner|breakfast");
}

function dateLeads(segment: string, now: Date): boolean {
  const words = segment.split(/\s+/).filter(Boolean);
  const day = parseDateHints(segment, now).due;
  if (!day) return false;
  const count = words.length;
  let a = count;
  for (let size = 1; size < count; size++) {
    if (parseDateHints(words.slice(0, size).join(" "), now).due === day) {
      a = size;
      break;
    }
  }
  let o = 0;
  for (let start = count - 1; start >= 1; start--) {
    if (parseDateHints(words.slice(start).join(" "), now).due === day) {
      o = start;
      break;
    }
  }
  return o < count - a;
}

function joinsWithAnd(gap: string, segment: string): boolean {
  if (/^(?:and|&)(?:\s+then)?$/.test(gap.trim().toLowerCase())) return true;
  return gap.trim() === "" && /^(?:and|&)\s/i.test(segment);
}

const SENTENCE_BREAK = /[.!?;\n]/;

/** Lets a date said once cover the following tasks of the same sentence. */
export function carryDates(hints: readonly DateHints[], segments: readonly string[], capture: string, now: Date): DateHints[] {
  const result = hints.map((h) => ({ ...h }));
  if (!capture) return result;
  const haystack = capture.toLowerCase();
  let searchFrom = 0;
  const positions = segments.map((segment) => {
    const at = segment ? haystack.indexOf(segment.toLowerCase(), searchFrom) : -1;
    if (at < 0) return null;
    searchFrom = at + segment.length;
    return at;
  });
  let carried: { due: string; dueTime: string; leads: boolean } | null = null;
  let previousEnd: number | null = 0;
  const receive = (k: number) => {
    if (!carried) return;
    const own = result[k];
    const next: DateHints = { ...own, due: carried.due };
    if (carried.dueTime && !statesTimeOfDay(segments[k])) next.dueTime = carried.dueTime;
    result[k] = next;
  };
  segments.forEach((segment, k) => {
    const p = positions[k];
    if (p === null) {
      carried = null;
      previousEnd = null;
      return;
    }
    const gap = previousEnd === null ? "" : capture.slice(previousEnd, p);
    const joined = k > 0 && previousEnd !== null && !SENTENCE_BREAK.test(gap);
    let leadIn = "";
    if (!joined && previousEnd !== null) {
      let cut = -1;
      for (let i = gap.length - 1; i >= 0; i--) {
        if (SENTENCE_BREAK.test(gap[i])) {
          cut = i;
          break;
        }
      }
      leadIn = gap.slice(cut + 1);
    }
    previousEnd = p + segment.length;
    const own = result[k];
    if (own.due) {
      carried = { due: own.due, dueTime: own.dueTime ?? "", leads: dateLeads(segment, now) };
      return;
    }
    if (!joined) {
      const lead = leadIn.trim() ? parseDateHints(leadIn, now) : {};
      if (lead.due) {
        carried = { due: lead.due, dueTime: lead.dueTime ?? "", leads: true };
        receive(k);
      } else {
        carried = null;
      }
      return;
    }
    const current = carried as { due: string; dueTime: string; leads: boolean } | null;
    if (current && (current.leads || joinsWithAnd(gap, segment))) receive(k);
    else carried = null;
  });
  return result;
}
