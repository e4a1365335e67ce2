import fc from "fast-check";
import YAML from "yaml";
import {
  blockScalar,
  formatScalar,
  MAX_FRONTMATTER_DEPTH,
  mergeFrontmatter,
  parseFrontmatter,
  parseKeyLine,
  parseScalar,
  plainDecimal,
  readFrontmatterLines,
  readPlainFrontmatter,
  renderYaml,
  segmentFrontmatter,
} from "./yaml";
import { measureWork } from "./testing/workMeter";

describe("parseScalar", () => {
  it.each([
    ["[]", []],
    ["{}", {}],
    ["null", null],
    ["~", null],
    ["Null", "Null"],
    ["true", true],
    ["false", false],
    ["True", "True"],
    ["12", 12],
    ["-3.5", -3.5],
    ["007", 7],
    ["-0", 0],
    ["1.50", 1.5],
    ["1e3", "1e3"],
    ["+1", "+1"],
    ["999999999999999", 999999999999999],
    ["-123456789012345", -123456789012345],
    // Too large to keep exactly: the digits stay as written.
    ["9007199254740993", "9007199254740993"],
    ["12345678901234567890", "12345678901234567890"],
    ["0.30000000000000000001", "0.30000000000000000001"],
    ["1000000000000000000000", 1e21],
    ['"a\\tb"', "a\tb"],
    ['"caf\\xE9 \\U0001F600 \\u00e9"', "café 😀 é"],
    ['"\\e\\0\\a\\v\\N\\_\\L\\P\\/\\ "', "\x1b\0\x07\v\x85\xa0\u2028\u2029/ "],
    ['"bad \\q escape"', "bad \\q escape"],
    ['"a"b"', 'a"b'],
    ["'it''s'", "it's"],
    ["plain text # not a comment", "plain text # not a comment"],
    ["2024-05-11", "2024-05-11"],
  ])("reads %j", (text, value) => {
    expect(parseScalar(text)).toEqual(value);
  });
});

describe("plainDecimal and formatScalar", () => {
  it.each([
    [1e21, "1000000000000000000000"],
    [1.5e-7, "0.00000015"],
    [-2.5e25, "-25000000000000000000000000"],
    [123.456, "123.456"],
    [-0, "0"],
  ])("writes %s in plain decimal", (value, text) => {
    expect(plainDecimal(value)).toBe(text);
    expect(formatScalar(value)).toBe(text);
  });

  it.each([
    [null, "null"],
    ["", "null"],
    [Number.NaN, "null"],
    [Number.POSITIVE_INFINITY, "null"],
    [true, "true"],
    ["hello world", "hello world"],
    ["2024-05-11", "2024-05-11"],
    ["a: b", '"a: b"'],
    ["no", '"no"'],
    ["123", '"123"'],
    ["1_000", '"1_000"'],
    ["0x1F", '"0x1F"'],
    ["-.INF", '"-.INF"'],
    ["-x", '"-x"'],
    ["#tag", '"#tag"'],
    [" lead", '" lead"'],
    ["it's", "it's"],
    ["line\nbreak", '"line\\nbreak"'],
    ["\u0085next", '"\\u0085next"'],
    ["\ufeffmark", '"\\ufeffmark"'],
    ["\x7f", '"\\u007f"'],
  ])("writes %j as %s", (value, text) => {
    expect(formatScalar(value)).toBe(text);
  });

  // YAML 1.1 readers (PyYAML, js-yaml) read these plain forms as numbers, as special
  // merge and value keys they refuse, or stop at a raw tab inside a plain value.
  it.each([
    ["0b101", '"0b101"'],
    ["+0b1", '"+0b1"'],
    ["0b_", '"0b_"'],
    ["+0x1F", '"+0x1F"'],
    ["-0x1F", '"-0x1F"'],
    ["=", '"="'],
    ["<<", '"<<"'],
    ["a\tb", '"a\\tb"'],
    ["x\t", '"x\\t"'],
  ])("quotes %j, which YAML 1.1 reads as another value, as %s", (value, text) => {
    expect(formatScalar(value)).toBe(text);
    expect(parseScalar(text)).toBe(value);
    expect((YAML.parse(`k: ${text}`, { version: "1.1" }) as { k: unknown }).k).toBe(value);
    expect(renderYaml({ [value]: 1 })).toEqual([`${text}: 1`]);
  });

  it("reads back every text it writes", () => {
    fc.assert(
      fc.property(fc.string({ unit: "binary" }), (text) => {
        fc.pre(text !== "");
        expect(parseScalar(formatScalar(text))).toBe(text);
      }),
      { numRuns: 2000 },
    );
  }, 60_000);

  it("reads back every finite number it writes", () => {
    fc.assert(
      fc.property(fc.double({ noNaN: true, noDefaultInfinity: true }), (value) => {
        expect(parseScalar(formatScalar(value))).toBe(value === 0 ? 0 : value);
      }),
      { numRuns: 2000 },
    );
  }, 60_000);
});

describe("parseKeyLine", () => {
  it.each([
    ["title: a: b", { indent: 0, key: "title", value: "a: b" }],
    ["time: 10:30", { indent: 0, key: "time", value: "10:30" }],
    ["a:b: c", { indent: 0, key: "a:b", value: "c" }],
    ["  key:", { indent: 2, key: "key", value: "" }],
    ['"quoted: key": v', { indent: 0, key: "quoted: key", value: "v" }],
    ["'it''s': v", { indent: 0, key: "it's", value: "v" }],
    ["a:b", null],
    ["# note: x", null],
    ["- item: x", null],
    ["   ", null],
  ])("reads %j", (line, expected) => {
    expect(parseKeyLine(line)).toEqual(expected);
  });
});

describe("blockScalar", () => {
  it("keeps literal lines relative to the common indentation", () => {
    expect(blockScalar(["  a", "    b"], "|")).toBe("a\n  b");
  });
  it("folds lines and keeps empty ones as breaks", () => {
    expect(blockScalar(["a", "b", "", "c"], ">")).toBe("a b\nc");
  });
  it("reads a block of 200,000 lines", () => {
    const lines = Array.from({ length: 200_000 }, (_, index) => (index === 1 ? "    b" : "  a"));
    const text = blockScalar(lines, "|");
    expect(text.length).toBe(200_000 * 2 - 1 + 2);
    expect(text.startsWith("a\n  b\na\n")).toBe(true);
  });
  it("adds a final break only when asked to keep it", () => {
    expect(blockScalar(["a", ""], "|", "+")).toBe("a\n");
    expect(blockScalar(["a", ""], "|", "-")).toBe("a");
  });
});

describe("parseFrontmatter", () => {
  // Writers add an indentation digit when the text starts with a blank, and put it before
  // the chomping sign ("|2-"); the digit counts from the indentation of the key or item.
  it.each([
    [["k: |2-", "   x", "   y"], { k: " x\n y" }],
    [["k: |-2", "   x", "  y"], { k: " x\ny" }],
    [["k: |2", "   x", "", "w: after"], { k: " x", w: "after" }],
    [["k: >2+", "   x"], { k: " x\n" }],
    [["m:", "  n: |2-", "     a", "    b"], { m: { n: " a\nb" } }],
    [["l:", "  - |2-", "     x", "     y"], { l: [" x\n y"] }],
  ])("reads a block value with an indentation digit: %j", (lines, expected) => {
    expect(parseFrontmatter(lines.join("\n"))).toEqual(expected);
  });

  it("reads nested maps, lists and block scalars", () => {
    const text = [
      "recurrence:",
      "  frequency: weekly",
      "  anchors:",
      "    due: 3",
      "tags:",
      "  - a",
      "  - 'b c'",
      "notes_extra: |",
      "  a",
      "    b",
      "empty:",
      "after: 1",
    ].join("\n");
    expect(parseFrontmatter(text)).toEqual({
      recurrence: { frequency: "weekly", anchors: { due: 3 } },
      tags: ["a", "b c"],
      notes_extra: "a\n  b",
      empty: {},
      after: 1,
    });
  });

  it("keeps a list whose items sit at the key's own indentation", () => {
    expect(parseFrontmatter("tags:\n- family\n- phone\nnext: x")).toEqual({ tags: ["family", "phone"], next: "x" });
    expect(parseFrontmatter("ai:\n  extra:\n  - 1\n  - 2\n  model: m")).toEqual({
      ai: { extra: [1, 2], model: "m" },
    });
  });

  it("looks past comment lines to see that a key opens a list", () => {
    expect(parseFrontmatter("tags:\n# the tags\n  - a\n# more\n  - b")).toEqual({ tags: ["a", "b"] });
  });

  it.each([
    ["plain lines are folded", "title: a long\n  title that goes on\n\n  and on\nnext: 1", "a long title that goes on\nand on"],
    ["plain lines skip comment lines", "title: one\n  # note\n  two", "one two"],
    ["double quotes fold and decode", 'title: "first \\\n  second\n  third\\tend"', "first second third\tend"],
    ["single quotes fold", "title: 'it''s\n  folded'", "it's folded"],
    ["list items fold too", "title:\n  - one\n    two", ["one two"]],
    ["a quote may close on a line that is not indented", 'title: "a long\ntitle"\nnext: 1', "a long title"],
  ])("reads values over several lines: %s", (_name, text, title) => {
    expect(parseFrontmatter(text).title).toEqual(title);
  });

  it("never lets an unclosed quote swallow the keys after it", () => {
    expect(parseFrontmatter('title: "Hello\nid: abc\nstatus: "x"')).toEqual({ title: '"Hello', id: "abc", status: "x" });
  });

  // Characters read per character of the text (see testing/workMeter): reading these in one
  // pass takes about 10, going over the text again at every line takes thousands.
  const WORK_PER_CHARACTER = 50;

  // A task file of nearly 1 MB whose quote is never closed took minutes to read, on every
  // read of the vault, when each further line decoded the whole value again.
  it.each(['"', "'"])("reads a %s left open over 32,000 lines in one pass", (quote) => {
    const lines = ["id: a", `note: ${quote}starts here`];
    for (let line = 0; line < 32_000; line += 1) lines.push(`  an indented line of text ${line}`);
    lines.push("owner: me");
    const text = lines.join("\n");
    const { result: map } = measureWork(() => parseFrontmatter(text), WORK_PER_CHARACTER * text.length);
    const { result: segments } = measureWork(() => segmentFrontmatter(text), WORK_PER_CHARACTER * text.length);
    expect(map.owner).toBe("me");
    expect(String(map.note).startsWith(`${quote}starts here an indented line of text 0 `)).toBe(true);
    expect(segments.map((segment) => segment.key)).toEqual(["id", "note", "owner"]);
  });

  it("segments a run of 200,000 comments inside a map in one pass", () => {
    const text = ["id: a", "m:", ...Array<string>(200_000).fill("# c"), "  k: v", "owner: me"].join("\n");
    const { result: segments } = measureWork(() => segmentFrontmatter(text), WORK_PER_CHARACTER * text.length);
    expect(segments.map((segment) => [segment.key, segment.lines.length])).toEqual([
      ["id", 1],
      ["m", 200_002],
      ["owner", 1],
    ]);
  });

  it("keeps keys like __proto__ as plain entries", () => {
    const map = parseFrontmatter("__proto__:\n  polluted: yes\nconstructor: x\ntitle: t");
    expect(Object.keys(map)).toEqual(["__proto__", "constructor", "title"]);
    expect(Object.getPrototypeOf(map)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.getOwnPropertyDescriptor(map, "__proto__")?.value).toEqual({ polluted: "yes" });
  });

  it("keeps a repeated key in its first place with the later value", () => {
    expect(Object.entries(parseFrontmatter("a: 1\nb: 2\na: 3"))).toEqual([
      ["a", 3],
      ["b", 2],
    ]);
  });

  it("ignores lines it cannot place and reads no inline comments", () => {
    expect(parseFrontmatter("  stray: 1\nstray text\ntitle: a # b")).toEqual({ title: "a # b" });
  });

  function nested(levels: number): string {
    return Array.from({ length: levels }, (_, level) => `${"  ".repeat(level)}k${level}:`).join("\n") + "\n" + `${"  ".repeat(levels)}leaf: 1`;
  }

  it("reads 31 nested maps below the top level and refuses 32", () => {
    expect(() => parseFrontmatter(nested(31))).not.toThrow();
    expect(() => parseFrontmatter(nested(32))).toThrow("Task frontmatter nests deeper than 32 levels.");
  });
});

describe("renderYaml", () => {
  it("writes empty containers inline and nested ones indented", () => {
    expect(renderYaml({ a: [], b: {}, c: ["x", 1], d: { e: null } })).toEqual([
      "a: []",
      "b: {}",
      "c:",
      "  - x",
      "  - 1",
      "d:",
      "  e: null",
    ]);
  });

  it("quotes keys that would not read back", () => {
    expect(renderYaml({ "a: b": 1, "#x": 2, "- y": 3 })).toEqual(['"a: b": 1', '"#x": 2', '"- y": 3']);
  });

  it("refuses to write deeper than 32 levels", () => {
    let map: Record<string, unknown> = { leaf: 1 };
    for (let level = 0; level < 32; level += 1) map = { k: map };
    expect(() => renderYaml(map)).toThrow("Task frontmatter nests deeper than 32 levels.");
  });
});

describe("mergeFrontmatter", () => {
  it("keeps comments, unknown keys and order, and rewrites known keys in place", () => {
    const previous = ["# written by hand", "title: Old", "owner: me", "", "tags:", "  - a", "id: 1"].join("\n");
    const merged = mergeFrontmatter(previous, { id: "x", title: "New", tags: ["b"], schema_version: 1 });
    expect(merged).toBe(
      ["# written by hand", "title: New", "owner: me", "", "tags:", "  - b", "id: x", "schema_version: 1"].join("\n"),
    );
  });

  it("replaces a list written at column 0 without leaving its old items behind", () => {
    const previous = ["tags:", "- a", "# between", "- b", "title: t"].join("\n");
    expect(mergeFrontmatter(previous, { tags: ["c"], title: "t" })).toBe(
      ["tags:", "  - c", "# between", "title: t"].join("\n"),
    );
  });

  // The reader passes over comment lines, so indented lines after a comment at column 0
  // still belong to the key above it; left behind, they would be read again after the
  // rewritten key (a tag added at every save, an old value winning over the new one).
  it.each([
    [
      "list items",
      ["tags:", "  - a", "# work tags", "  - b", "owner: me"],
      { tags: ["c"] },
      ["tags:", "  - c", "# work tags", "owner: me"],
    ],
    [
      "list items at column 0 after indented ones",
      ["tags:", "  - a", "- b", "owner: me"],
      { tags: ["c"] },
      ["tags:", "  - c", "owner: me"],
    ],
    [
      "map entries",
      ["ai:", "  classified: false", "# about the model", "", "  model: old", "owner: me"],
      { ai: { classified: true, model: "new" } },
      ["ai:", "  classified: true", "  model: new", "# about the model", "owner: me"],
    ],
  ])("rewrites %s with their key", (_name, previous, next, expected) => {
    const merged = mergeFrontmatter(previous.join("\n"), next, parseFrontmatter(previous.join("\n")));
    expect(merged).toBe(expected.join("\n"));
    expect(parseFrontmatter(merged)).toEqual({ ...next, owner: "me" });
  });

  it("rewrites a quoted value together with the line that closes it", () => {
    expect(mergeFrontmatter('title: "a long\ntitle"\nnext: 1', { title: "new" })).toBe("title: new\nnext: 1");
  });

  it("drops later copies of a rewritten key and appends keys only the previous map has", () => {
    expect(mergeFrontmatter("a: 1\na: 2", { a: 3 }, { a: 1, extra: "kept" })).toBe("a: 3\nextra: kept");
  });

  it("segments a text into keyed and keyless runs", () => {
    expect(segmentFrontmatter("# c\na: 1\n  nested\nstray\nb:\n- x")).toEqual([
      { key: null, lines: ["# c"] },
      { key: "a", lines: ["a: 1", "  nested"] },
      { key: null, lines: ["stray"] },
      { key: "b", lines: ["b:", "- x"] },
    ]);
  });
});

const plainKey = fc.stringMatching(/^[a-z][a-z0-9_]{0,8}$/);
const scalar = fc.oneof(
  fc.string({ unit: "binary" }),
  fc.double({ noNaN: true, noDefaultInfinity: true }).map((n) => (n === 0 ? 0 : n)),
  fc.boolean(),
  fc.constant(null),
);
const yamlMap = fc.letrec((tie) => ({
  map: fc.dictionary(plainKey, fc.oneof({ depthSize: "small" }, scalar, fc.array(scalar.filter((v) => v !== null && v !== "")), tie("map")), {
    maxKeys: 5,
  }),
})).map;

function normalForm(value: unknown): unknown {
  // The written form of the empty text is null.
  if (value === "") return null;
  if (Array.isArray(value)) return value.map(normalForm);
  if (typeof value === "object" && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([key, inner]) => [key, normalForm(inner)]));
  }
  return value;
}

describe("properties", () => {
  it("reads back every map it writes", () => {
    fc.assert(
      fc.property(yamlMap, (map) => {
        expect(parseFrontmatter(renderYaml(map).join("\n"))).toEqual(normalForm(map));
      }),
      { numRuns: 500 },
    );
  }, 60_000);

  it("keeps every unknown key and column-0 comment byte for byte", () => {
    const unknownLine = fc.oneof(
      fc.stringMatching(/^x_[a-z]{1,6}: [a-z0-9 ]{0,10}$/),
      fc.stringMatching(/^# [ -~]{0,20}$/),
    );
    fc.assert(
      fc.property(fc.array(unknownLine, { maxLength: 8 }), yamlMap, (lines, generated) => {
        // The app's own keys never have the unknown keys' prefix.
        const known = Object.fromEntries(Object.entries(generated).filter(([key]) => !key.startsWith("x_")));
        const previous = [...lines, ...renderYaml({ title: "old" })].join("\n");
        const merged = mergeFrontmatter(previous, { ...known, title: "new" });
        const keptLines = merged.split("\n");
        let at = 0;
        for (const line of lines) {
          at = keptLines.indexOf(line, at);
          expect(at).toBeGreaterThanOrEqual(0);
        }
        expect(mergeFrontmatter(merged, { ...known, title: "new" })).toBe(merged);
      }),
      { numRuns: 300 },
    );
  }, 60_000);
});

describe("the plain frontmatter reader", () => {
  // Keys in the order they were stored, at every level: a rewrite keeps that order.
  const keyOrder = (value: unknown): unknown =>
    Array.isArray(value)
      ? value.map(keyOrder)
      : value !== null && typeof value === "object"
        ? Object.entries(value).map(([key, inner]) => [key, keyOrder(inner)])
        : value;
  const expectSameAsFullReader = (text: string) => {
    const plain = readPlainFrontmatter(text);
    const full = readFrontmatterLines(text);
    expect(plain).toEqual(full);
    expect(keyOrder(plain)).toEqual(keyOrder(full));
  };

  it.each([
    ["the app's own file", renderYaml({
      schema_version: 1, id: "a-1", title: "Call: the bank", matrix_id: "general", quadrant: 2, status: "active",
      completed: false, position: -3, due: "2025-02-22", due_time: null, recurrence: {}, created: "2024-09-10T08:15:00.000Z",
      tags: ["home", "x y"], ai: { classified: true, confidence: 0.75, reason: "it's due", original_text: null },
    }).join("\n")],
    ["an empty text", ""],
    ["a final line feed", "id: a\n"],
    ["values as the full reader takes them", "a: 007\nb: -0\nc: 1.50\nd: 12345678901234567890\ne: ~\nf: Null\ng: 'x: y'\nh: \"x: y\"\ni: [a, b]\nj: x # not a comment\nk: -\nl: 0\nm: 999999999999999"],
    ["a key without a value and nothing under it", "ai:\nid: a"],
    ["a list item without text", "tags:\n  -\n  - a"],
    ["a key given twice", "id: a\nid: b\nai:\n  x: 1\nai:\n  y: 2"],
    ["the key that names the prototype", "__proto__: x\nai:\n  __proto__: y"],
    ["blanks after a value and after a key's colon", "id:   a  \ntags:  \n  -   b  "],
    ["a repeat's nested map and list", "recurrence:\n  frequency: monthly\n  anchors:\n    due: 6\n  weekdays:\n    - 1\n    -\n  interval: 2\nid: a"],
    ["levels closed several at once", "a:\n  b:\n    c:\n      - x\n    d: 1\ne: 2"],
    ["a nested key without a value and nothing under it", "ai:\n  empty:\n  x: 1"],
    ["a nested list at the text's end", "ai:\n  tags:\n    -"],
  ])("reads %s as the full reader does", (_name, text) => {
    expect(readPlainFrontmatter(text)).not.toBeNull();
    expectSameAsFullReader(text);
  });

  it.each([
    ["a blank line", "id: a\n\ntitle: b"],
    ["a comment line", "# note\nid: a"],
    ["a tab", "id:\ta"],
    ["a carriage return", "id: a\r\ntitle: b"],
    ["a quoted key", "\"id\": a"],
    ["a key with other characters", "due-date: x"],
    ["a blank before the colon", "id : a"],
    ["a colon inside the key", "a:b: c"],
    ["a value over two lines", "title: one\n  two"],
    ["a block value", "notes: |\n  text"],
    ["a quote left open", "title: \"one\nid: a"],
    ["an escape in double quotes", "title: \"a\\\"b\""],
    ["a list at the key's own indentation", "tags:\n- a"],
    ["a level indented by more than two blanks", "ai:\n    x: 1"],
    ["a level skipped", "ai:\n  deep:\n      x: 1"],
    ["an odd indentation", "ai:\n  deep:\n   x: 1"],
    ["a line of blanks", "ai:\n  x: 1\n  \nid: a"],
    ["a nested list at its key's own indentation", "ai:\n  tags:\n  - a"],
    ["a map inside a list", "tags:\n  -\n    x: 1"],
    ["an item in a map", "ai:\n  x: 1\n  - y"],
    ["a key line in a list", "tags:\n  - a\n  x: 1"],
    ["an indented line under a value", "id: a\n  x: 1"],
  ])("leaves %s to the full reader", (_name, text) => {
    expect(readPlainFrontmatter(text)).toBeNull();
    expect(parseFrontmatter(text)).toEqual(readFrontmatterLines(text));
  });

  it("leaves levels as deep as the full reader refuses to it, and reads those just short of them", () => {
    const nested = (levels: number) => Array.from({ length: levels }, (_, level) => `${"  ".repeat(level)}k:`).join("\n");
    expect(readPlainFrontmatter(nested(MAX_FRONTMATTER_DEPTH))).toBeNull();
    expect(() => parseFrontmatter(nested(MAX_FRONTMATTER_DEPTH))).toThrow(/deeper than 32 levels/);
    expect(readPlainFrontmatter(nested(MAX_FRONTMATTER_DEPTH - 1))).not.toBeNull();
    expectSameAsFullReader(nested(MAX_FRONTMATTER_DEPTH - 1));
  });

  it("gives the full reader's map for whatever it reads", () => {
    // Lines of the forms the plain reader takes and of those it leaves, mixed.
    const word = fc.constantFrom("id", "ai", "tags", "x", "__proto__", "a_1", "due-date", "\"q\"");
    const value = fc.oneof(
      fc.constantFrom("", "null", "~", "true", "false", "[]", "{}", "0", "-0", "007", "12", "-4.50", "1e3",
        "123456789012345678", "'a''b'", "\"a\\tb\"", "\"open", "|", ">-", "a # b", "x: y", "- z", "[a, 'b, c']"),
      fc.stringMatching(/^[ -~]{0,12}$/),
    );
    const line = fc.oneof(
      fc.tuple(word, value).map(([key, text]) => `${key}: ${text}`),
      fc.tuple(word, value).map(([key, text]) => `  ${key}: ${text}`),
      fc.tuple(word, value).map(([key, text]) => `    ${key}: ${text}`),
      value.map((text) => `  - ${text}`),
      value.map((text) => `    - ${text}`),
      word.map((key) => `${key}:`),
      word.map((key) => `  ${key}:`),
      fc.constantFrom("", "  ", "# c", "  -", "    -", "- a", "   odd: 1", "      deeper: 1", "\t", "key:value"),
    );
    let read = 0;
    fc.assert(
      fc.property(fc.array(line, { maxLength: 12 }), (lines) => {
        const text = lines.join("\n");
        if (readPlainFrontmatter(text) === null) return;
        read += 1;
        expectSameAsFullReader(text);
      }),
      { numRuns: 3000 },
    );
    // The mix must reach the plain reader, or the check above would prove nothing.
    expect(read).toBeGreaterThan(100);
  }, 60_000);
});
