import fc from "fast-check";
import { buildTask, type Task } from "../core";
import { taskArbitrary, testClock as clock } from "./testing/arbitraries";
import { EXAMPLE_FILE, EXAMPLE_FRONTMATTER_TEXT, exampleTask } from "./testing/exampleTask";
import { writtenValues } from "./testing/writtenValues";
import {
  MAX_TASK_FILE_BYTES,
  decodeTaskText,
  headingTitle,
  normalizeNotes,
  notesFromBody,
  parseTaskBody,
  parseTaskFile,
  readFlag,
  readTags,
  serializeTaskFile,
  writtenFrontmatter,
} from "./taskFile";
import { parseFrontmatter, renderYaml } from "./yaml";

function file(frontmatter: string[], body = "# T\n"): string {
  return `---\n${frontmatter.join("\n")}\n---\n\n${body}`;
}

function parse(frontmatter: string[], body?: string): Task {
  return parseTaskFile(file(frontmatter, body), "Tasks/active/x.md", clock);
}

function rewrite(text: string): string {
  const task = parseTaskFile(text, "", clock);
  return serializeTaskFile(task, task.frontmatter);
}

describe("the example file", () => {
  it("is what the example record is written as", () => {
    expect(serializeTaskFile(exampleTask())).toBe(EXAMPLE_FILE);
  });

  it("reads back to the example record", () => {
    const task = parseTaskFile(EXAMPLE_FILE, "Tasks/active/x.md");
    const { frontmatter, frontmatterText, path, ...fields } = task;
    const { frontmatter: _f, frontmatterText: _t, path: _p, ...expected } = exampleTask();
    expect(fields).toEqual(expected);
    expect(path).toBe("Tasks/active/x.md");
    expect(frontmatterText).toBe(EXAMPLE_FRONTMATTER_TEXT);
    expect(frontmatter).toEqual(parseFrontmatter(EXAMPLE_FRONTMATTER_TEXT));
    expect(serializeTaskFile(task, frontmatter)).toBe(EXAMPLE_FILE);
  });

  it("reads the same with CR LF line ends and a byte order mark", () => {
    const windows = `\ufeff${EXAMPLE_FILE.replace(/\n/g, "\r\n")}`;
    const task = parseTaskFile(windows);
    expect(task.title).toBe("Call Mom: today");
    expect(task.notes).toBe("Ask about the weekend.");
    expect(serializeTaskFile(task, task.frontmatter)).toBe(EXAMPLE_FILE);
  });
});

describe("writing", () => {
  it("ends right after the heading when there are no notes, and trims notes", () => {
    expect(serializeTaskFile(exampleTask({ notes: "" })).endsWith("\n---\n\n# Call Mom: today\n")).toBe(true);
    expect(serializeTaskFile(exampleTask({ notes: "\n  \n\tline one\nline two  \n\n" }))).toMatch(
      /# Call Mom: today\n\n\tline one\nline two\n$/,
    );
  });

  it("keeps comments, unknown keys and key order of a file written elsewhere", () => {
    const text = file(["# my note", "title: Old", "owner: me", "id: abc", "status: active", "quadrant: 2"]);
    const task = parseTaskFile(text, "", clock);
    task.title = "New";
    const out = serializeTaskFile(task, task.frontmatter);
    const lines = out.split("\n");
    expect(lines.slice(1, 7)).toEqual(["# my note", "title: New", "owner: me", "id: abc", "status: active", "quadrant: 2"]);
    // Keys the file lacked follow its own, schema_version first.
    expect(lines[7]).toBe("schema_version: 1");
  });

  it("keeps the previous version and the previous ai keys in their places", () => {
    const text = file(["schema_version: 1", "id: a", "ai:", "  vendor_note: kept", "  classified: true", "  extra: [1, 2]"]);
    const out = rewrite(text);
    expect(out).toContain(
      [
        "ai:",
        "  vendor_note: kept",
        "  classified: true",
        '  extra: "[1, 2]"',
        "  confidence: 1",
        "  reason: null",
        "  provider: null",
        "  model: null",
        "  original_text: null",
        "  rewritten: false",
        "  user_corrected: false",
      ].join("\n"),
    );
  });

  it.each([
    ["no", '"no"'],
    ["123", '"123"'],
    ["-x", '"-x"'],
    ["#tag", '"#tag"'],
    ["a: b", '"a: b"'],
    ["hello world", "hello world"],
    ["2024-05-11", "2024-05-11"],
  ])("writes the title %j as %s", (title, written) => {
    expect(serializeTaskFile(exampleTask({ title }))).toContain(`\ntitle: ${written}\n`);
  });

  it("writes an unusable version or confidence as its default, never as NaN", () => {
    const text = file(["schema_version: abc", "id: a", "ai:", "  confidence: high"]);
    const out = rewrite(text);
    expect(out).toContain("schema_version: 1\n");
    expect(out).toContain("  confidence: 1\n");
    expect(out).not.toContain("NaN");
  });

  // The reader refuses files over the limit, so the writer must not make one.
  it.each([
    ["exactly the limit", 0, "x"],
    ["one byte over the limit", 1, "x"],
    ["over the limit in UTF-8 bytes only", 1, "é"],
  ])("writes a file of %s only when it can be read again", (_name, over, unit) => {
    const bytes = (text: string) => new TextEncoder().encode(text).length;
    // Notes of `size` bytes in place of a one-byte note bring the file to the limit plus `over`.
    const size = MAX_TASK_FILE_BYTES - bytes(serializeTaskFile(buildTask({ id: "a", title: "T", notes: "n" }, clock))) + 1 + over;
    const notes = unit.repeat(Math.floor(size / bytes(unit))) + "x".repeat(size % bytes(unit));
    const task = buildTask({ id: "a", title: "T", notes }, clock);
    if (over === 0) {
      const text = serializeTaskFile(task);
      expect(new TextEncoder().encode(text).length).toBe(MAX_TASK_FILE_BYTES);
      expect(parseTaskFile(text, "", clock).notes).toBe(notes);
    } else {
      expect(() => serializeTaskFile(task)).toThrow("Task file is larger than 1 MB, so the app leaves it unchanged.");
    }
  });

  it("writes huge positions in plain decimal", () => {
    expect(serializeTaskFile(exampleTask({ position: 1e21 }))).toContain("\nposition: 1000000000000000000000\n");
  });

  it("is idempotent on its own output", () => {
    const once = rewrite(file(["id: a", "title: x", "tags:", "- b", "other: 'kept'"]));
    expect(rewrite(once)).toBe(once);
  });
});

describe("reading", () => {
  it.each([
    ["no opening line", "# T\n", "Task file is missing YAML frontmatter."],
    ["no closing line", "---\nid: a\n", "Task file has unterminated YAML frontmatter."],
    ["a closing line with a blank after it", "---\nid: a\n--- \n# T\n", "Task file has unterminated YAML frontmatter."],
    ["an empty block", "---\n---\n# T\n", "Task file has unterminated YAML frontmatter."],
    ["no id", file(["title: x"]), "Task file is missing a frontmatter id."],
    ["a null id", file(["id: null"]), "Task file is missing a frontmatter id."],
    [
      "a newer format",
      file(["schema_version: 2", "id: a"]),
      "Saved by a newer version of Priomark AI (task format 2). Update the app to open this task.",
    ],
    [
      "an unknown status",
      file(["id: a", "status: Done"]),
      'Has the status "Done", which this version of the app does not know.',
    ],
    ["a repeat given as text", file(["id: a", "recurrence: weekly"]), "Has a repeat rule this version of the app cannot read."],
    [
      "a repeat without a known frequency",
      file(["id: a", "recurrence:", "  frequency: yearly"]),
      "Has a repeat rule this version of the app cannot read.",
    ],
  ])("refuses a file with %s", (_name, text, message) => {
    expect(() => parseTaskFile(text)).toThrow(message);
  });

  it.each([
    ["schema_version: abc", "ARCHIVED", "archived"],
    ["schema_version: 1", "active", "active"],
  ])("accepts %s and reads status %s as %s", (version, status, expected) => {
    expect(parse([version, "id: a", `status: ${status}`]).status).toBe(expected);
  });

  it.each([["recurrence: {}"], ["recurrence: null"], ["recurrence:"], ["other: 1"]])("reads %s as no rule", (line) => {
    expect(parse(["id: a", line]).recurrence).toBeNull();
  });

  it("takes the title from the heading when the frontmatter has none", () => {
    const task = parse(["id: a"], "# From heading\n");
    expect(task.title).toBe("From heading");
    expect(task.notes).toBe("");
  });

  it("keeps a heading that differs from the frontmatter title in the notes", () => {
    expect(parse(["id: a", "title: Title"], "# Other\n\nbody\n").notes).toBe("# Other\n\nbody");
    expect(parse(["id: a", "title: T"], "\n# T\n").notes).toBe("# T");
  });

  it("reads flags, numbers and texts from what other tools write", () => {
    const task = parse([
      "id: 12345678901234567890",
      "completed: yes",
      "reminder_enabled: On",
      "position: 2.5",
      "due: 2024-05-11",
      "due_time: 18:30",
      "matrix_id: 7",
      "quadrant: q2",
      "created:",
      "ai:",
      "  classified: 1",
    ]);
    expect(task).toMatchObject({
      id: "12345678901234567890",
      completed: true,
      status: "completed",
      reminderEnabled: true,
      position: 2.5,
      due: "2024-05-11",
      dueTime: "18:30",
      matrixId: "7",
      quadrant: 2,
      source: "ai",
      // An empty "created:" is not a date: the record gets the time of reading.
      createdAt: "2024-06-01T12:00:00.000Z",
    });
    expect(task.ai.classified).toBe(true);
  });
});

describe("a file left with merge-conflict markers", () => {
  const MARKERS =
    "Task file holds unresolved merge-conflict markers, so the app leaves it unchanged. Resolve the conflict in the file to open it.";
  const QUADRANTS = ["<<<<<<< HEAD", "quadrant: 1", "=======", "quadrant: 2", ">>>>>>> origin/main"];
  const NOTES = ["<<<<<<< HEAD", "Call before noon.", "=======", "Call after lunch.", ">>>>>>> 5d1e2f3 (later)"];

  it.each([
    ["in the frontmatter", file(["id: a", "title: T", ...QUADRANTS])],
    ["in the notes", file(["id: a", "title: T"], ["# T", "", ...NOTES, ""].join("\n"))],
    ["in both", file(["id: a", "title: T", ...QUADRANTS], ["# T", "", ...NOTES, ""].join("\n"))],
    ["without labels", file(["id: a", "<<<<<<<", "title: One", "=======", "title: Two", ">>>>>>>"])],
    ["around the closing line", "---\nid: a\n<<<<<<< ours\ntitle: T\n---\n=======\n---\n>>>>>>> theirs\n\n# T\n"],
    ["with CR LF line ends", file(["id: a", ...QUADRANTS]).replace(/\n/g, "\r\n")],
    ["at the very end, without a line feed", `${file(["id: a"])}\n=======\n>>>>>>>`],
  ])("is refused %s", (_name, text) => {
    expect(() => parseTaskFile(text, "Tasks/active/x.md", clock)).toThrow(MARKERS);
  });

  it.each([
    ["a heading underline", ["Heading", "======="]],
    ["marks that are no markers: longer, joined to text, indented", ["<<<<<<<<", ">>>>>>>x", " <<<<<<< HEAD", "a >>>>>>> b"]],
  ])("reads notes holding %s", (_name, lines) => {
    const task = parseTaskFile(file(["id: a", "title: T"], ["# T", "", ...lines, ""].join("\n")), "", clock);
    expect(task.notes).toBe(lines.join("\n"));
  });
});

describe("field readers", () => {
  it.each([
    [true, true],
    [0, false],
    [2, true],
    [" YES ", true],
    ["y", true],
    ["off", false],
    [null, false],
  ])("readFlag(%j) is %s", (value, flag) => {
    expect(readFlag(value)).toBe(flag);
  });

  it.each([
    [["a", null, "", 2], ["a", "2"]],
    ['[a, "b, c"]', ["a", "b, c"]],
    ["[a, null, , 'x''y']", ["a", "null", "x'y"]],
    ["solo", ["solo"]],
    ["  ", []],
    [null, []],
    [{ a: 1 }, []],
  ])("readTags(%j)", (value, tags) => {
    expect(readTags(value)).toEqual(tags);
  });

  it("reads the first level-one heading and normalises notes", () => {
    expect(headingTitle("text\n#  Spaced  \n# second")).toBe("Spaced");
    expect(normalizeNotes("\r\n \t\r\nkeep\r\n  indented \n\n")).toBe("keep\n  indented");
    expect(notesFromBody("# T\n\n\nnotes", null)).toBe("notes");
  });

  it.each([
    ["the usual notes", "# Plan\n\nFirst line\n- point\n", "Plan", "First line\n- point"],
    ["trailing blanks of every ASCII kind", "# Plan\n\nnotes \t\v\f\r\n\n", "Plan", "notes"],
    ["trailing blanks past ASCII", "# Plan\n\nnotes \u00a0\u3000\u2028\ufeff \n", "Plan", "notes"],
    ["a blank past ASCII inside", "# Plan\n\nnotes\u00a0end\n", "Plan", "notes\u00a0end"],
    ["blank lines before the notes", "# Plan\n\n \t\n\nnotes\n", "Plan", "notes"],
    ["an indented first line", "# Plan\n\n  indented\n", "Plan", "  indented"],
    ["CR LF line ends and a lone CR", "# Plan\r\n\r\na\rb\r\n", "Plan", "a\rb"],
    ["a heading with blanks around the title", "#  Plan \n\nnotes", "Plan", "notes"],
    ["a heading that is not the title", "# Other\n\nnotes\n", "Plan", "# Other\n\nnotes"],
    ["a longer heading", "# Plans\n\nnotes", "Plan", "# Plans\n\nnotes"],
    ["no title to match", "# Any\nnotes", null, "notes"],
    ["only the heading", "# Plan", "Plan", ""],
    ["no heading", "just notes \n", "Plan", "just notes"],
    ["nothing after the heading", "# Plan\n\n\n", "Plan", ""],
  ])("takes %s from the body", (_name, body, title, notes) => {
    expect(notesFromBody(body, title)).toBe(notes);
  });

  it("decodes strict UTF-8 and keeps a byte order mark", () => {
    expect(decodeTaskText(new Uint8Array([0xef, 0xbb, 0xbf, 0x61]))).toBe("\ufeffa");
    expect(() => decodeTaskText(new Uint8Array([0x61, 0xff]))).toThrow(
      "Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.",
    );
  });
});

/** The fields a file keeps, in the form the reader gives them back. */
function writtenFields(task: Task) {
  const { path: _p, frontmatter: _f, frontmatterText: _t, mtimeMs: _m, ...fields } = task;
  return fields;
}

describe("round trips", () => {
  it("reads back every field it writes", () => {
    fc.assert(
      fc.property(taskArbitrary, (task) => {
        const read = parseTaskFile(serializeTaskFile(task), "", clock);
        expect(writtenFields(read)).toEqual(writtenFields({ ...task, notes: normalizeNotes(task.notes) }));
      }),
      { numRuns: 300 },
    );
  }, 60_000);

  // A half of a surrogate pair (a cut emoji, or one escaped in a file written elsewhere)
  // cannot be stored as UTF-8: the file must hold the same title in the frontmatter and in
  // the heading, or the heading is taken for notes and another copy is added at every save.
  it.each([
    ["a record with a lone high surrogate", buildTask({ id: "a", title: "Plan \ud83d", notes: "body" }, clock), "body"],
    ["a record with a lone low surrogate", buildTask({ id: "a", title: "\udc00 end", notes: "" }, clock), ""],
    ["a file with an escaped one", parseTaskFile(file(["id: a", 'title: "Plan \\ud83d"'], "body\n")), "body"],
  ])("keeps notes and title steady through saves of %s", (_name, start, notes) => {
    let task = start;
    for (let save = 0; save < 3; save += 1) {
      const bytes = new TextEncoder().encode(serializeTaskFile(task, task.frontmatter));
      task = parseTaskFile(decodeTaskText(bytes), "", clock);
      expect(task.notes).toBe(notes);
      expect(task.title).toBe(start.title.replace(/[\ud800-\udfff]/g, "\ufffd"));
    }
  });

  it("writes its own output unchanged", () => {
    fc.assert(
      fc.property(taskArbitrary, (task) => {
        const once = serializeTaskFile(task);
        const read = parseTaskFile(once, "", clock);
        expect(serializeTaskFile(read, read.frontmatter)).toBe(once);
      }),
      { numRuns: 300 },
    );
  }, 60_000);
});

// A file whose frontmatter is exactly what the writer writes for its map can be read from
// its body and that map alone; a rewrite must then give the very text it gives for the
// whole file.
describe("a record read from the body after its frontmatter", () => {
  // The text split at its frontmatter, and that frontmatter's map.
  function split(text: string) {
    const close = text.indexOf("\n---\n", 4);
    const frontmatterText = text.slice(4, close);
    const frontmatter = parseFrontmatter(frontmatterText);
    expect(renderYaml(frontmatter).join("\n")).toBe(frontmatterText);
    return { frontmatter, body: text.slice(close + 5) };
  }

  function readBothWays(text: string) {
    const { frontmatter, body } = split(text);
    return {
      viaBody: parseTaskBody(body, frontmatter, "Tasks/active/x.md", clock),
      viaFile: parseTaskFile(text, "Tasks/active/x.md", clock),
    };
  }

  const edits: Partial<Task>[] = [
    {},
    { title: "Changed: now", quadrant: 3, completed: true, status: "completed" },
    { tags: [], notes: "" },
  ];

  it.each([
    ["the example file", EXAMPLE_FILE],
    [
      "a file with keys the app does not know, in its own order",
      file(
        ["custom: kept", "id: a", "schema_version: 1", "title: Plan", "extra:", "  deep: 1", "ai:", "  classified: true", '  other: "x: y"'],
        "# Plan\n\nnotes\n",
      ),
    ],
  ])("is the record of the whole file, and is rewritten the same: %s", (_name, text) => {
    const { viaBody, viaFile } = readBothWays(text);
    expect(viaBody.frontmatterText).toBeNull();
    expect({ ...viaBody, frontmatterText: viaFile.frontmatterText }).toEqual(viaFile);
    for (const edit of edits) {
      const fromBody = serializeTaskFile({ ...viaBody, ...edit }, viaBody.frontmatter);
      expect(fromBody).toBe(serializeTaskFile({ ...viaFile, ...edit }, viaFile.frontmatter));
      // Also when the caller gives no previous map.
      expect(serializeTaskFile({ ...viaBody, ...edit })).toBe(serializeTaskFile({ ...viaFile, ...edit }));
    }
    // A record built again from its fields still has no text of its own.
    expect(buildTask(viaBody, clock).frontmatterText).toBeNull();
  });

  it("does so for any record the app writes", () => {
    fc.assert(
      fc.property(taskArbitrary, (task) => {
        const text = serializeTaskFile(task);
        const { viaBody, viaFile } = readBothWays(text);
        expect({ ...viaBody, frontmatterText: viaFile.frontmatterText }).toEqual(viaFile);
        const edited = { title: "Changed", quadrant: 2 as const };
        expect(serializeTaskFile({ ...viaBody, ...edited }, viaBody.frontmatter)).toBe(
          serializeTaskFile({ ...viaFile, ...edited }, viaFile.frontmatter),
        );
      }),
      { numRuns: 200 },
    );
  }, 60_000);

  it("refuses a body with a merge conflict in it", () => {
    const { frontmatter } = split(EXAMPLE_FILE);
    expect(() => parseTaskBody("\n# Plan\n<<<<<<< HEAD\na\n=======\nb\n>>>>>>> theirs\n", frontmatter)).toThrow(
      "Task file holds unresolved merge-conflict markers",
    );
  });
});

describe("a map rebuilt from the values of a new file's keys", () => {
  it("is the map of any file the app writes, key order included", () => {
    fc.assert(
      fc.property(taskArbitrary, (task) => {
        const { frontmatter } = parseTaskFile(serializeTaskFile(task), "", clock);
        const rebuilt = writtenFrontmatter(writtenValues(frontmatter));
        expect(JSON.stringify(rebuilt)).toBe(JSON.stringify(frontmatter));
      }),
      { numRuns: 200 },
    );
  });

  it("is none for values that are no such list", () => {
    const values = writtenValues(parseTaskFile(EXAMPLE_FILE, "", clock).frontmatter);
    expect(writtenFrontmatter(values)).not.toBeNull();
    const ai = values[values.length - 1] as unknown[];
    const others: [string, unknown][] = [
      ["a map", { ...values }],
      ["a value left out", values.slice(1)],
      ["one value more", [...values.slice(0, -1), null, ai]],
      ["an ai that is no list", [...values.slice(0, -1), { ...ai }]],
      ["an ai value left out", [...values.slice(0, -1), ai.slice(1)]],
    ];
    for (const [what, other] of others) expect(writtenFrontmatter(other), what).toBeNull();
  });
});
