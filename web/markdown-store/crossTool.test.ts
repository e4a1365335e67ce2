// Files this store writes must mean the same to other YAML readers, and files other tools
// write must mean the same to this store, apart from the differences listed here.

import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import fc from "fast-check";
import matter from "gray-matter";
import YAML from "yaml";
import { getOwn, type KeyMap } from "../core";
import { taskArbitrary, testClock } from "./testing/arbitraries";
import { decodeTaskText, parseTaskFile, serializeTaskFile } from "./taskFile";
import { parseFrontmatter } from "./yaml";

const STRICT = { strict: true, uniqueKeys: true, prettyErrors: false } as const;

function readYaml(text: string): unknown {
  const document = YAML.parseDocument(text, STRICT);
  if (document.errors.length > 0) throw new Error(document.errors.map((error) => error.message).join("\n"));
  if (document.warnings.length > 0) throw new Error(document.warnings.map((warning) => warning.message).join("\n"));
  return document.toJS() ?? {};
}

function frontmatterAndBody(text: string): { frontmatter: string; body: string } {
  const normal = text.replace(/^\ufeff/, "").replace(/\r\n/g, "\n");
  const close = normal.indexOf("\n---\n", 4);
  return { frontmatter: normal.slice(4, close), body: normal.slice(close + 5).replace(/^\n/, "") };
}

const extraKey = fc.stringMatching(/^[a-z][a-z0-9_]{0,6}$/).filter((key) => !["__proto__"].includes(key));
const extraValue = fc.oneof(
  fc.string({ unit: "binary", maxLength: 20 }).filter((text) => text !== ""),
  fc.integer(),
  fc.boolean(),
);

describe("files this store writes", () => {
  it("read to the same values under the yaml package, and split the same under gray-matter", () => {
    fc.assert(
      fc.property(taskArbitrary, fc.dictionary(extraKey, extraValue, { maxKeys: 3 }), (task, aiExtras) => {
        const previous: KeyMap = { ai: aiExtras };
        const text = serializeTaskFile(task, previous);
        const { frontmatter, body } = frontmatterAndBody(text);
        expect(readYaml(frontmatter)).toEqual(parseFrontmatter(frontmatter));
        const split = matter(text, {});
        expect(split.matter).toBe(`\n${frontmatter}`);
        expect(split.content).toBe(`\n${body}`);
      }),
      { numRuns: 400 },
    );
  }, 60_000);
});

/** The numbers PyYAML writes that this store keeps as text. */
const PYYAML_NUMBERS = {
    external_id: { ours: "12345678901234567890", why: "no number keeps all its digits, so it stays text" },
    ratio: { ours: "1.5e-05", why: "numbers with an exponent are text" },
    big_float: { ours: "1.0e+20", why: "numbers with an exponent are text" },
};

/**
 * Where this store reads a value differently from the yaml package on purpose: the value
 * it reads instead, and why.
 */
const INTENDED: Record<string, Record<string, { ours: unknown; why: string }>> = {
  "pyyaml-default.md": PYYAML_NUMBERS,
  "pyyaml-unicode-narrow.md": PYYAML_NUMBERS,
  "pyyaml-block-style.md": PYYAML_NUMBERS,
  "js-yaml-gray-matter.md": {
    steps: { ours: "1. find the form\n2. take a photo\n3. pay the fee", why: "block values keep no final line break" },
  },
  "obsidian-style.md": {
    empty_property: { ours: {}, why: "a key with nothing after it opens an empty map" },
  },
  "hand-edited-windows.md": {
    priority: { ours: "high # urgent", why: "there are no comments after a value" },
    review: { ours: ["first", "second: part"], why: "list items are scalars" },
  },
};

/** The keys the app writes itself; every other key must come through a rewrite unchanged. */
const KNOWN_KEYS = new Set(
  (
    "schema_version id title matrix_id quadrant status completed position priority due due_time scheduled_start " +
    "scheduled_end reminder_enabled reminder_at snoozed_until last_notified_at recurrence " +
    "recurrence_last_completed_at created updated completed_at source tags ai"
  ).split(" "),
);

const CORPUS = join(__dirname, "testing", "corpus");

describe("files other tools write", () => {
  const names = readdirSync(CORPUS).filter((name) => name.endsWith(".md") && name !== "README.md");

  it("has a list of intended differences for every file", () => {
    expect(names.sort()).toEqual(Object.keys(INTENDED).sort());
  });

  it.each(names)("reads %s to the values the yaml package reads", (name) => {
    const text = decodeTaskText(readFileSync(join(CORPUS, name)));
    const { frontmatter } = frontmatterAndBody(text);
    const ours = parseFrontmatter(frontmatter);
    const theirs = YAML.parse(frontmatter) as KeyMap;
    const differences = INTENDED[name];
    expect(Object.keys(ours)).toEqual(Object.keys(theirs));
    for (const key of Object.keys(theirs)) {
      const expected = Object.hasOwn(differences, key) ? differences[key].ours : theirs[key];
      expect({ key, value: getOwn(ours, key) }).toEqual({ key, value: expected });
    }
  });

  it.each(names)("rewrites %s as valid YAML that keeps every other key's value", (name) => {
    const text = decodeTaskText(readFileSync(join(CORPUS, name)));
    const task = parseTaskFile(text, "", testClock);
    task.title = `${task.title} (edited)`;
    const rewritten = serializeTaskFile(task, task.frontmatter);
    const before = YAML.parse(frontmatterAndBody(text).frontmatter) as KeyMap;
    const after = readYaml(frontmatterAndBody(rewritten).frontmatter) as KeyMap;
    expect(after.title).toBe(task.title);
    for (const key of Object.keys(before)) {
      if (Object.hasOwn(INTENDED[name], key)) continue;
      if (KNOWN_KEYS.has(key)) continue;
      expect({ key, value: after[key] }).toEqual({ key, value: before[key] });
    }
  });
});
