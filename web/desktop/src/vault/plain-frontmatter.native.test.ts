// A read in parts hands over the frontmatter of most files ready-made. The native side
// reads the plain form on its own, so here its maps are checked against the page's reader
// on the same texts: every map it gives must be the one `readPlainFrontmatter` gives, key
// order and value types included, and the files the app writes must get one. Where the
// frontmatter is line for line what the page's writer writes for the map, and only there,
// the native side sends the body alone; of those, a map with the keys of a new task file,
// and only such a map, comes as its values.

import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { buildTask, type KeyMap } from "../../../core";
import {
  formatScalar,
  parseScalar,
  parseTaskFile,
  readPlainFrontmatter,
  renderYaml,
  serializeTaskFile,
} from "../../../markdown-store";
import { commandHostBuilt, commandHostPath, NativeHostBridge } from "../bridge/native-host-bridge";
import { contentOf, frontmatterOf, type NativeTaskFiles } from "./early-read";

const made = () => new Date("2025-03-10T09:00:00.000Z");

// Values whose reading has rules of its own: words, numbers and their near misses, quotes,
// indicators and texts past ASCII.
const VALUES = [
  "0", "7", "-0", "-42", "007", "1.5", "-2.25", "1.", ".5", "1e5", "0x1F", "+3", "123456789012345",
  "1234567890123456", "99999999999999999999", "~", "null", "Null", "NULL", "true", "True", "false", "yes",
  "[]", "{}", "[a, b]", "{a: 1}", "'single'", "''", "'it''s'", '"double"', '""', '"a\\"b"', '"back\\\\slash"',
  '"half', "'half", "a: b", "a #b", "#c", "| x", ">", "- x", "-", "é ü 😀", "2025-03-10", "2025-03-10T09:00:00.000Z",
  "general", "active", "x\u0007y",
  // Texts the writer quotes or leaves bare, written both ways.
  "Yes", "ON", "y", "0o17", "+3", ".inf", ".NaN", "1_000", "0b101", "@x", "a\u00a0", '"a\u00a0"', '"a:b"',
  '"plain"', '"2025-03-10T09:00:00.000Z"', '"yes"', '"0x1F"', '"a\u2028:"', 'say "hi"', "Café ☕", '"Café: ☕"',
];
const KEYS = ["title", "id", "quadrant", "tags", "ai", "due", "x", "__proto__", "10", "2", "title", "k_9", "on", "Y", "0x1F"];

// A text in (or near) the plain form, made from a seed so that a failure can be replayed.
function generated(seed: number): string {
  let state = seed;
  const next = (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return Math.floor((state / 2147483648) * n);
  };
  const pick = <T,>(list: readonly T[]) => list[next(list.length)];
  const lines: string[] = [];
  // Every other text has its values as the page's writer writes them; the others have
  // them as they stand, at times with blanks after them.
  const writerForm = seed % 2 === 0;
  const value = () => (writerForm ? formatScalar(parseScalar(pick(VALUES))) : `${pick(VALUES)}${next(4) === 0 ? "  " : ""}`);
  const count = 1 + next(8);
  for (let i = 0; i < count; i++) {
    const key = pick(KEYS);
    const shape = next(10);
    if (shape < 6) {
      lines.push(`${key}: ${value()}`);
    } else if (shape < 8) {
      lines.push(`${key}:`);
      const items = next(4);
      for (let j = 0; j < items; j++) lines.push(next(6) === 0 && !writerForm ? "  -" : `  - ${value()}`);
    } else {
      lines.push(`${key}:`);
      const entries = next(4);
      for (let j = 0; j < entries; j++) {
        // Now and then a level deeper: a map or a list, as a repeat's anchors and weekdays.
        const deeper = next(6);
        if (deeper === 0) {
          lines.push(`  ${pick(KEYS)}:`);
          for (let k = next(3); k > 0; k--) lines.push(`    ${pick(KEYS)}: ${value()}`);
        } else if (deeper === 1) {
          lines.push(`  ${pick(KEYS)}:`);
          for (let k = next(3); k > 0; k--) lines.push(next(4) === 0 && !writerForm ? "    -" : `    - ${value()}`);
        } else {
          lines.push(`  ${pick(KEYS)}: ${value()}`);
        }
      }
    }
  }
  // Now and then a line that is outside the plain form.
  if (next(5) === 0) lines.splice(next(lines.length + 1), 0, pick(["", "   odd: 1", "      deep: 1", "\tx: 1", "# note", "x:y", "  - stray", "    - stray"]));
  return lines.join("\n");
}

const APP_WRITTEN = [
  buildTask({ id: "app-1", title: "Plain title", quadrant: 1, tags: ["work", "home"] }, made),
  buildTask({ id: "app-2", title: 'Quotes " and \' and: colons # hash', quadrant: 3, priority: "high" }, made),
  buildTask({ id: "app-3", title: "123", quadrant: 2, due: "2025-04-01", dueTime: "09:30" }, made),
  buildTask({ id: "app-4", title: "Ünïcödé 😀 title", quadrant: 4, tags: [], notes: "notes\nover lines" }, made),
  buildTask({ id: "app-5", title: "Repeats", quadrant: 2, due: "2025-04-01", recurrence: { frequency: "weekly", interval: 2 } }, made),
  buildTask({ id: "app-6", title: "Monthly", quadrant: 2, due: "2025-04-06", recurrence: { frequency: "monthly", interval: 1 } }, made),
  buildTask({ id: "app-7", title: "Weekdays", quadrant: 1, recurrence: { frequency: "weekly", interval: 1, weekdays: [1, 3] } }, made),
].map((task) => serializeTaskFile(task));

// The keys of a new task file's map and of its "ai" map, in order.
const keysOf = (map: KeyMap): string =>
  JSON.stringify([Object.keys(map), map.ai !== null && typeof map.ai === "object" ? Object.keys(map.ai) : null]);
const NEW_FILE_KEYS = keysOf(parseTaskFile(APP_WRITTEN[0]).frontmatter);

const HAND_WRITTEN = [
  // The app's layout with a key of another tool's, and with two keys the other way round.
  APP_WRITTEN[0].replace("\nai:\n", "\nextra: 1\nai:\n"),
  APP_WRITTEN[1].replace("\nstatus: active\ncompleted: false\n", "\ncompleted: false\nstatus: active\n"),
  "---\nid: h1\ntitle: Hand\n---\n",
  "\ufeff---\nid: h2\ntitle: With a mark\n---\n",
  "---\r\nid: h3\r\ntitle: Windows\r\n---\r\n",
  "---\n---\n",
  "---\n\n---\n",
  "---\nid: h4\nai:\nsource: x\n---\n",
  "---\nid: h5\ntags:\n  -\n  -   \n  - a\n---\n",
  "---\nid: h6\nid: h6-again\nai:\n  model: m\nai:\n  model: n\n---\nbody\n---\nmore\n",
  "---\nid: h7\nnotes: |\n  block\n---\n",
  "---\nid: h8\ntitle:    spaced out   \n---\n",
  '---\nid: h9\ntitle: "Call: Bo"\nquadrant: -2\ndue: 2025-04-01\nrecurrence:\n  weekdays:\n    - 1\n    - "yes"\ntags: []\nai: {}\n---\n',
  "\ufeff---\nid: h10\nai:\n  model: \"0x1F\"\n---\n\n# With a mark\n",
];

// Whether the page's writer writes the map as the text stands, line for line.
function rendersAsWritten(map: KeyMap, text: string): boolean {
  try {
    return renderYaml(map).join("\n") === text;
  } catch {
    return false;
  }
}

if (commandHostBuilt() || process.env.CI) {
  describe("frontmatter read with the file", () => {
    it("is the map the page's reader gives, whenever the native side gives one", async () => {
      const temp = await mkdtemp(join(tmpdir(), "priomark-frontmatter-"));
      const home = join(temp, "home");
      const bridge = new NativeHostBridge({ home, dataHome: join(temp, "data") });
      try {
        const root = join(home, "Documents", "Priomark AI");
        const folder = join(root, "Tasks", "active");
        await mkdir(folder, { recursive: true });
        const texts = new Map<string, string>();
        APP_WRITTEN.forEach((text, i) => texts.set(`app-${i}.md`, text));
        HAND_WRITTEN.forEach((text, i) => texts.set(`hand-${i}.md`, text));
        for (let seed = 1; seed <= 1500; seed++) texts.set(`gen-${seed}.md`, `---\n${generated(seed)}\n---\n\nbody\n`);
        await Promise.all([...texts].map(([name, text]) => writeFile(join(folder, name), text)));

        const first = (await bridge.invoke("vault_read_markdown_files", { rootPath: root, count: texts.size })) as NativeTaskFiles;
        expect(first.files).toHaveLength(texts.size);
        let given = 0;
        let readable = 0;
        let bodyOnly = 0;
        let keyedAsNew = 0;
        let appGiven = 0;
        for (const file of first.files ?? []) {
          const name = file.path.slice("Tasks/active/".length);
          const text = texts.get(name)!;
          const normal = (text.startsWith("\ufeff") ? text.slice(1) : text).replace(/\r\n/g, "\n");
          const close = normal.indexOf("\n---\n", 4);
          const expected = normal.startsWith("---\n") && close >= 0 ? readPlainFrontmatter(normal.slice(4, close)) : null;
          if (expected !== null) readable += 1;
          // The app's own files in the plain form all come ready-made.
          const map = frontmatterOf(file);
          if (expected !== null && name.startsWith("app-")) expect(map, file.path).not.toBeNull();
          if (map === null) {
            expect(file.bodyOnly, file.path).toBeUndefined();
            continue;
          }
          given += 1;
          if (name.startsWith("app-")) appGiven += 1;
          expect(expected, file.path).not.toBeNull();
          // Key order and value types as well as values.
          expect(JSON.stringify(map), file.path).toBe(JSON.stringify(expected));
          expect(map, file.path).toEqual(expected);
          // The body alone exactly where the writer gives back the frontmatter's text; the
          // app's own files always.
          const asWritten = rendersAsWritten(expected!, normal.slice(4, close));
          if (asWritten) bodyOnly += 1;
          if (name.startsWith("app-")) expect(asWritten, file.path).toBe(true);
          expect(file.bodyOnly === true, file.path).toBe(asWritten);
          expect(contentOf(file, first.texts), file.path).toBe(asWritten ? normal.slice(close + 5) : text);
          // Of those, the maps keyed as a new file's come as their values; the app's own always.
          const valuesAlone = asWritten && keysOf(expected!) === NEW_FILE_KEYS;
          if (valuesAlone) keyedAsNew += 1;
          if (name.startsWith("app-")) expect(valuesAlone, file.path).toBe(true);
          expect(file.frontmatterValues !== undefined, file.path).toBe(valuesAlone);
          expect(file.frontmatter !== undefined, file.path).toBe(!valuesAlone);
        }
        expect(keyedAsNew).toBe(appGiven);
        expect(appGiven).toBeGreaterThan(APP_WRITTEN.length / 2);
        // Both kinds are among the texts.
        expect(bodyOnly).toBeGreaterThan(given / 10);
        expect(bodyOnly).toBeLessThan(given);
        // Most texts the page reads in the plain form come ready-made too.
        expect(given).toBeGreaterThan(readable / 2);
      } finally {
        await bridge.close();
        await rm(temp, { recursive: true, force: true });
      }
    });
  });
} else {
  describe("frontmatter read with the file", () => {
    it.skip(`needs the command host at ${commandHostPath()} (build the native side first)`, () => {});
  });
}
