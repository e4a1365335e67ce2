// Date, time and date-and-time fields of the app's own: plain text fields that take what is
// typed ("0930", "9:30", "20250315", "2025-03-15 09:30") and hold the same values as the
// engine's date controls (YYYY-MM-DD, HH:MM, YYYY-MM-DDTHH:MM), so they type and show the
// same in every web view. An empty field shows its format and holds no value; a field
// typed only in part holds none either and reports itself invalid, with a sentence the
// dialogs show (see unreadableField).

import { useEffect, useLayoutEffect, useRef, useState, type InputHTMLAttributes } from "react";
import { isDayKey } from "../../../../core";

export type DateTimeKind = "date" | "time" | "datetime";

interface Format {
  placeholder: string;
  problem: string;
  /** The text as typed so far, with the separators put in. */
  shape(typed: string): string;
  /** The value the text stands for: "" when empty, null when it is no complete value. */
  read(text: string): string | null;
  /** The text that shows a value. */
  show(value: string): string;
}

const pad2 = (text: string) => text.padStart(2, "0");

// Typed digits become YYYY-MM-DD, each part taking the digits it has room for; a typed
// separator (any non-digit) ends a part early. Digits past the day are left over (a
// date-and-time field takes them as the time).
function splitDate(typed: string): { date: string; rest: string } {
  const widths = [4, 2, 2];
  const parts = [""];
  let rest = "";
  for (const char of typed) {
    const last = parts.length - 1;
    if (!/\d/.test(char)) {
      if (parts[last] !== "" && parts.length < 3 && rest === "") parts.push("");
    } else if (rest !== "" || (parts[last].length === widths[last] && parts.length === 3)) {
      rest += char;
    } else if (parts[last].length === widths[last]) {
      parts.push(char);
    } else {
      parts[last] += char;
    }
  }
  return { date: parts.join("-"), rest };
}

const shapeDate = (typed: string) => splitDate(typed).date;

function readDate(text: string): string | null {
  const match = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text.trim());
  if (!match) return text.trim() === "" ? "" : null;
  const value = `${match[1]}-${pad2(match[2])}-${pad2(match[3])}`;
  return isDayKey(value) ? value : null;
}

// Typed digits become HH:MM: "0930" and "930" are 09:30, "9:30" too.
function shapeTime(typed: string): string {
  const parts = typed.split(/\D+/);
  if (parts.length > 1) return `${parts[0].slice(0, 2)}:${parts.slice(1).join("").slice(0, 2)}`;
  const d = parts[0].slice(0, 4);
  if (d.length <= 2) return d;
  if (d.length === 3) return Number(d.slice(0, 2)) <= 23 ? `${d.slice(0, 2)}:${d.slice(2)}` : `${d[0]}:${d.slice(1)}`;
  return `${d.slice(0, 2)}:${d.slice(2)}`;
}

function readTime(text: string): string | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match) return text.trim() === "" ? "" : null;
  return Number(match[1]) <= 23 && Number(match[2]) <= 59 ? `${pad2(match[1])}:${match[2]}` : null;
}

// A date, a blank, a time; typed digits fill the date first.
function shapeDateTime(typed: string): string {
  const split = /^(.*?\d)[ T]+(.*)$/.exec(typed);
  if (split) return `${shapeDate(split[1])} ${shapeTime(split[2])}`;
  const { date, rest } = splitDate(typed);
  return rest ? `${date} ${shapeTime(rest)}` : date;
}

function readDateTime(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  const match = /^(\S+)[ T]+(\S+)$/.exec(trimmed);
  if (!match) return null;
  const date = readDate(match[1]);
  const time = readTime(match[2]);
  return date && time ? `${date}T${time}` : null;
}

const FORMATS: Record<DateTimeKind, Format> = {
  date: {
    placeholder: "YYYY-MM-DD",
    problem: "Enter the date as YYYY-MM-DD.",
    shape: shapeDate,
    read: readDate,
    show: (value) => value,
  },
  time: {
    placeholder: "HH:MM",
    problem: "Enter the time as HH:MM (00:00 to 23:59).",
    shape: shapeTime,
    read: readTime,
    show: (value) => value,
  },
  datetime: {
    placeholder: "YYYY-MM-DD HH:MM",
    problem: "Enter the date and time as YYYY-MM-DD HH:MM.",
    shape: shapeDateTime,
    read: readDateTime,
    show: (value) => value.replace("T", " "),
  },
};

/** The value a typed text stands for in a field of that kind ("" empty, null incomplete). */
export function readTyped(kind: DateTimeKind, typed: string): string | null {
  const format = FORMATS[kind];
  return format.read(format.shape(typed));
}

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "type" | "defaultValue">;

export interface DateTimeFieldProps extends InputProps {
  kind: DateTimeKind;
  /** YYYY-MM-DD, HH:MM or YYYY-MM-DDTHH:MM by kind; "" for none. */
  value: string;
  /** Called with each new complete value, and "" when the field is emptied. */
  onChange(value: string): void;
}

export function DateTimeField({ kind, value, onChange, onBlur, className, ...rest }: DateTimeFieldProps) {
  const format = FORMATS[kind];
  const [text, setText] = useState(() => format.show(value));
  const input = useRef<HTMLInputElement>(null);
  // The value the text stood for when it was last given or reported.
  const held = useRef(value);
  // What the user typed, without the separators the field put in: "246" shows as 2:46,
  // and one more 0 makes it 24:60, not 2:46 and a dropped digit.
  const typed = useRef(text);

  // A value set from outside (a reminder following the due moment, say) replaces the text.
  useEffect(() => {
    if (value === held.current) return;
    held.current = value;
    typed.current = format.show(value);
    setText(typed.current);
  }, [value, format]);

  useLayoutEffect(() => {
    input.current?.setCustomValidity(format.read(text) === null ? format.problem : "");
  }, [text, format]);

  return (
    <input
      {...rest}
      ref={input}
      type="text"
      inputMode="numeric"
      autoComplete="off"
      spellCheck={false}
      className={`date-time-field is-${kind}${className ? ` ${className}` : ""}`}
      placeholder={format.placeholder}
      value={text}
      onChange={(event) => {
        const raw = event.target.value;
        // Shaped only while typing at the end, so an edit inside keeps the caret in place.
        const atEnd = event.target.selectionStart === null || event.target.selectionStart === raw.length;
        typed.current = atEnd && raw.startsWith(text) ? typed.current + raw.slice(text.length) : raw;
        const next = atEnd ? format.shape(typed.current) : raw;
        setText(next);
        const read = format.read(next);
        if (read !== null && read !== held.current) {
          held.current = read;
          onChange(read);
        }
      }}
      onBlur={(event) => {
        const read = format.read(text);
        if (read) {
          typed.current = format.show(read);
          setText(typed.current);
        }
        onBlur?.(event);
      }}
    />
  );
}
