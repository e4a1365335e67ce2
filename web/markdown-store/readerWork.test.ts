// The task-file reader and the rewrite that keeps a file's layout must do work in proportion
// to the file, whatever it holds: a task file is read at every start and after every outside
// change, so one file that needs work growing with the square of its size freezes the app.
// Each case is a file of about 1 MB, the most a task file may hold, that drives one way of
// writing a value to its extreme. The work is counted (characters read by string, array and
// pattern operations; see testing/workMeter), never timed.

import type { Task } from "../core";
import { canonicalTaskPath } from "./naming";
import { MAX_TASK_FILE_BYTES, parseTaskFile, serializeTaskFile } from "./taskFile";
import { measureWork } from "./testing/workMeter";

// Characters the reader, the naming and the rewrite together may read per character of the
// file. A file whose title fills it reads about 45 (the title is looked at whole many times);
// a reader that goes over a value once per line of it reads tens of thousands.
const WORK_PER_CHARACTER = 100;
const SIZE = 1_000_000;

/** Lines made by `line` (given their number) until they fill about `size` characters. */
function linesOf(line: (index: number) => string, size = SIZE): string[] {
  const lines: string[] = [];
  let total = 0;
  for (let index = 0; total < size; index += 1) {
    const text = line(index);
    lines.push(text);
    total += text.length + 1;
  }
  return lines;
}

function taskFile(frontmatter: readonly string[], body = "# Big\n"): string {
  return ["---", "id: big", ...frontmatter, "---", "", body].join("\n");
}

function frontmatterOf(task: Task): Record<string, unknown> {
  return task.frontmatter as Record<string, unknown>;
}

const word = (index: number): string => `w${index % 1000}`;

// Nine words and an empty line, over and over: a folded value of paragraphs.
const foldedLine = (_: unknown, index: number): string => (index % 10 === 9 ? "" : `  ab${index % 10}`);
const FOLDED_PARAGRAPH = "ab0 ab1 ab2 ab3 ab4 ab5 ab6 ab7 ab8";
// A heading that is not the title, a line of blanks and a word, over and over.
const noteLine = (index: number): string => ["# not the title", "   ", word(index)][index % 3];

interface Case {
  name: string;
  text: string;
  /** What the file must read as, so that the case reaches the branch it is meant for. */
  check: (task: Task) => void;
}

const CASES: Case[] = [
  {
    name: "a folded (>) value of 149,000 lines",
    text: taskFile(["notes_extra: >", ...Array.from({ length: 149_000 }, foldedLine)]),
    check: (task) => expect(frontmatterOf(task).notes_extra).toBe(Array(14_900).fill(FOLDED_PARAGRAPH).join("\n")),
  },
  {
    name: "a folded title with chomping (>-)",
    // A title is written twice (key and heading), so it gets half the room.
    text: taskFile(["title: >-", ...linesOf((index) => `  ${word(index)}`, SIZE / 2)]),
    check: (task) => expect(task.title.startsWith("w0 w1 w2")).toBe(true),
  },
  {
    name: "a literal (|) value",
    text: taskFile(["notes_extra: |", ...linesOf((index) => (index % 5 === 4 ? "" : `    ${word(index)}`))]),
    check: (task) => expect(String(frontmatterOf(task).notes_extra).startsWith("w0\nw1\nw2\nw3\n\nw5")).toBe(true),
  },
  {
    name: "a literal value with an indentation digit and keep chomping (|2+)",
    text: taskFile(["notes_extra: |2+", ...linesOf((index) => `    ${word(index)}`)]),
    check: (task) => expect(String(frontmatterOf(task).notes_extra).startsWith("  w0\n  w1\n")).toBe(true),
  },
  {
    name: "a plain value folded over many lines with comments among them",
    text: taskFile(["title: start", ...linesOf((index) => (index % 7 === 6 ? "  # note" : `  ${word(index)}`), SIZE / 2)]),
    check: (task) => expect(task.title.startsWith("start w0 w1 w2 w3 w4 w5 w7")).toBe(true),
  },
  {
    name: "a double-quoted value closed after many lines of escapes",
    text: taskFile(['title: "start', ...linesOf((index) => `  ${word(index)}\\t\\u0041\\x42`, SIZE / 2), '  end"']),
    check: (task) => expect(task.title.startsWith("start w0\tAB w1\tAB")).toBe(true),
  },
  {
    name: "a double quote left open over many indented lines",
    text: taskFile(['note: "starts here', ...linesOf((index) => `  line ${index}`), "owner: me"]),
    check: (task) => expect(frontmatterOf(task).owner).toBe("me"),
  },
  {
    name: "a single quote left open over many indented lines",
    text: taskFile(["note: 'it''s open", ...linesOf((index) => `  line ${index}`), "owner: me"]),
    check: (task) => expect(frontmatterOf(task).owner).toBe("me"),
  },
  {
    name: "a quote closed on a line at column 0 after many lines at column 0",
    text: taskFile(['title: "first', ...linesOf(word, SIZE / 2), 'last"', "owner: me"]),
    check: (task) => {
      expect(task.title.startsWith("first w0 w1")).toBe(true);
      expect(frontmatterOf(task).owner).toBe("me");
    },
  },
  {
    name: "open quotes under keys indented ever deeper, with shallower lines between them",
    text: taskFile([
      "m:",
      ...Array.from({ length: 700 }, (_, index) => [`${" ".repeat(index + 2)}k${index}: "open`, " x"]).flat(),
      ...linesOf(() => " x", SIZE - 700 * 700),
      "owner: me",
    ]),
    check: (task) => {
      expect((frontmatterOf(task).m as Record<string, unknown>).k699).toBe('"open');
      expect(frontmatterOf(task).owner).toBe("me");
    },
  },
  {
    name: "flow tags on one line",
    text: taskFile([`tags: [${linesOf((index) => (index % 2 ? `"${word(index)}, x"` : word(index)), SIZE / 2).join(", ")}]`]),
    check: (task) => expect(task.tags.slice(0, 3)).toEqual(["w0", "w1, x", "w2"]),
  },
  {
    name: "a list of many items at the key's own indentation",
    text: taskFile(["tags:", ...linesOf((index) => (index % 2 ? `- '${word(index)}'` : `- ${word(index)}`), SIZE * 0.8)]),
    check: (task) => expect(task.tags.slice(0, 3)).toEqual(["w0", "w1", "w2"]),
  },
  {
    name: "many keys",
    text: taskFile(linesOf((index) => `key_${index}: value ${index}`)),
    check: (task) => expect(frontmatterOf(task).key_1000).toBe("value 1000"),
  },
  {
    name: "one key written again on every line",
    text: taskFile(linesOf((index) => `title: t${index}`)),
    check: (task) => expect(task.title).toMatch(/^t\d+$/),
  },
  {
    name: "one line of colons that never ends a key",
    text: taskFile([`x${":y".repeat(SIZE / 2)}`, "owner: me"]),
    check: (task) => expect(frontmatterOf(task).owner).toBe("me"),
  },
  {
    name: "a quoted key that is never closed",
    text: taskFile([`"${"k".repeat(SIZE)}: v`, "owner: me"]),
    check: (task) => expect(frontmatterOf(task).owner).toBe("me"),
  },
  {
    name: "a long run of blank lines between two keys",
    text: taskFile(["owner: me", ...linesOf(() => ""), "title: after"]),
    check: (task) => expect(task.title).toBe("after"),
  },
  {
    name: "an id and a matrix id that are one long run of dashes",
    text: taskFile([`matrix_id: a${"-".repeat(SIZE / 2)}b`]).replace("id: big", `id: a${"-".repeat(SIZE / 3)}b`),
    check: (task) => expect(task.matrixId).toBe(`a${"-".repeat(47)}`),
  },
  {
    name: "a run of comments inside a map",
    text: taskFile(["m:", ...linesOf(() => "# c"), "  k: v", "owner: me"]),
    check: (task) => expect(frontmatterOf(task).m).toEqual({ k: "v" }),
  },
  {
    name: "maps nested 31 deep, many times over",
    text: taskFile(
      linesOf((index) => {
        const level = index % 32;
        return level === 31 ? `${"  ".repeat(30)}leaf: ${index}` : `${"  ".repeat(level)}k${level}:`;
      }),
    ),
    check: (task) => expect(frontmatterOf(task).k0).toBeTypeOf("object"),
  },
  {
    name: "notes of many lines with headings and blank lines, with CR LF line ends and a byte order mark",
    text: `\ufeff${taskFile(["title: Big"], ["# Big", "", ...linesOf(noteLine, SIZE * 0.8)].join("\n")).replace(/\n/g, "\r\n")}`,
    check: (task) => expect(task.notes.startsWith("# not the title\n   \nw2\n")).toBe(true),
  },
];

describe("reading and rewriting a task file takes work in proportion to its size", () => {
  it.each(CASES)("$name", ({ text, check }) => {
    // Each file still fits the limit after its rewrite adds the keys it lacks.
    expect(text.length).toBeLessThan(MAX_TASK_FILE_BYTES - 2_000);
    const { result } = measureWork(() => {
      const task = parseTaskFile(text, "Tasks/active/big.md");
      canonicalTaskPath(task);
      serializeTaskFile(task, task.frontmatter);
      return task;
    }, WORK_PER_CHARACTER * text.length);
    check(result);
  });
});
