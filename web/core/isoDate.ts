// Our own reader for the ISO 8601 forms the app writes. JavaScript engines disagree on
// texts outside the one form the language fixes (JavaScriptCore in the desktop app, V8 in
// the tests), so every date the app itself wrote is read here and means the same instant
// in every engine; only texts of other shapes go to the engine's own parser.

const ISO_FORM =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?)?$/;

const DAY_MS = 86_400_000;

/** Days in a month of the proleptic Gregorian calendar (month 1 to 12). */
export function daysInMonth(year: number, month: number): number {
  if (month === 2) {
    const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
    return leap ? 29 : 28;
  }
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** Milliseconds of UTC midnight of a date, without the two-digit-year mapping of Date.UTC. */
export function utcMidnight(year: number, month: number, day: number): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  return date.getTime();
}

/** A local wall-clock time as an instant, also for years 0 to 99. */
export function localInstant(
  year: number,
  monthIndex: number,
  day: number,
  hours = 0,
  minutes = 0,
  seconds = 0,
  ms = 0,
): Date {
  const date = new Date(2000, 0, 1, hours, minutes, seconds, ms);
  date.setFullYear(year, monthIndex, day);
  // Setting the date can land in a daylight-saving gap on another day than the one the
  // hours were set for, so the time of day is set again on the final date.
  date.setHours(hours, minutes, seconds, ms);
  return date;
}

export type IsoReading =
  | { readonly kind: "notIso" }
  | { readonly kind: "invalid" }
  | { readonly kind: "instant"; readonly date: Date };

/**
 * Reads YYYY-MM-DD (UTC midnight, as the language defines it), or that date with "T" or a
 * blank and HH:MM, optional :SS and fraction, and an optional "Z" or ±HH:MM / ±HHMM offset
 * (no offset: local time). `notIso` means the text has another shape; `invalid` that it has
 * this shape but names no real moment (February 30, hour 24, an offset of 25 hours).
 */
export function readIsoDateTime(text: string): IsoReading {
  const match = ISO_FORM.exec(text);
  if (!match) return { kind: "notIso" };
  const [, y, mo, d, h, mi, s, fraction, zone] = match;
  const year = Number(y);
  const month = Number(mo);
  const day = Number(d);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return { kind: "invalid" };
  if (h === undefined) return { kind: "instant", date: new Date(utcMidnight(year, month, day)) };

  const hours = Number(h);
  const minutes = Number(mi);
  const seconds = s === undefined ? 0 : Number(s);
  const ms = fraction === undefined ? 0 : Number(`${fraction}00`.slice(0, 3));
  if (hours > 23 || minutes > 59 || seconds > 59) return { kind: "invalid" };

  if (zone === undefined) {
    return { kind: "instant", date: localInstant(year, month - 1, day, hours, minutes, seconds, ms) };
  }
  let offsetMinutes = 0;
  if (zone !== "Z") {
    const digits = zone.slice(1).replace(":", "");
    const offsetHours = Number(digits.slice(0, 2));
    const offsetMins = Number(digits.slice(2));
    if (offsetHours > 23 || offsetMins > 59) return { kind: "invalid" };
    offsetMinutes = (zone.startsWith("-") ? -1 : 1) * (offsetHours * 60 + offsetMins);
  }
  const wallClock = utcMidnight(year, month, day) + ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
  return { kind: "instant", date: new Date(wallClock - offsetMinutes * 60_000) };
}

/** Reads a date text: our ISO reader for the app's forms, the engine's parser for the rest. */
export function readDateText(text: string): Date | null {
  const reading = readIsoDateTime(text);
  if (reading.kind === "instant") return reading.date;
  if (reading.kind === "invalid") return null;
  const fallback = new Date(text);
  return Number.isNaN(fallback.getTime()) ? null : fallback;
}

export { DAY_MS };
