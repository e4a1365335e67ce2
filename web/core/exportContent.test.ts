import { parse } from "csv-parse/sync";
import fc from "fast-check";
import {
  EXPORT_COLUMNS,
  csvCell,
  exportRecurrenceText,
  tasksToCsv,
  tasksToJson,
  toExportRow,
} from "./exportContent";
import { buildTask, type TaskInput } from "./task";

const CLOCK = () => new Date("2024-05-01T09:30:00.000Z");
const MATRICES = [
  { id: "general", name: "General", template: "general" },
  { id: "school", name: "School" },
];

function task(fields: TaskInput = {}) {
  return buildTask({ id: "t1", ...fields }, CLOCK);
}

const CALL_MOM = task({
  id: "3f2a9c1e-7b4d-4e8a-9c3b-2d1e0f9a8b7c",
  title: "Call Mom: today",
  quadrant: 1,
  priority: "high",
  due: "2024-05-11",
  dueTime: "18:30",
  reminderEnabled: true,
  reminderAt: "2024-05-11T16:30:00.000Z",
  recurrence: { frequency: "weekly", interval: 1 },
  tags: ["family", "phone"],
  notes: "Ask about the weekend.",
});

describe("csvCell", () => {
  it.each([
    ["=SUM(A1)", "'=SUM(A1)"],
    [" -5", "' -5"],
    ["@home", "'@home"],
    ["+1", "'+1"],
    ["－x", "'－x"],
    ["＝1", "'＝1"],
    ["\u200B=1", "'\u200B=1"],
    ["\u0085=1", "'\u0085=1"],
    ["\u3000\u2060+1", "'\u3000\u2060+1"],
    ["\tx", "'\tx"],
    ["a-b", "a-b"],
    ["plain", "plain"],
    ["", ""],
    [null, ""],
    [3, "3"],
    ["say \"hi\"", '"say ""hi"""'],
    ["a,b", '"a,b"'],
    ["line\nbreak", '"line\nbreak"'],
    ["\nlead", "\"'\nlead\""],
    ['=1,"x"', '"\'=1,""x"""'],
  ])("writes %o as %s", (value, cell) => {
    expect(csvCell(value)).toBe(cell);
  });
});

describe("export rows", () => {
  it.each([
    [null, ""],
    [{ frequency: "daily", interval: 1 }, "daily"],
    [{ frequency: "weekly", interval: 2 }, "every 2 weekly"],
    [{ frequency: "monthly", interval: "3" }, "every 3 monthly"],
    [{ frequency: "weekly", interval: 0 }, "weekly"],
    [{ frequency: "weekly", interval: "x" }, "weekly"],
    [{ frequency: "weekly" }, "weekly"],
    [{ interval: 2 }, ""],
  ])("writes the recurrence %o as %s", (rule, text) => {
    expect(exportRecurrenceText(rule)).toBe(text);
  });

  it("derives status, reminder and matrix name", () => {
    const names = new Map([["general", "General"]]);
    expect(toExportRow(task({ completed: true, status: "active" }), names).status).toBe("completed");
    expect(toExportRow(task({ status: "archived" }), names).status).toBe("archived");
    expect(toExportRow(task({ reminderAt: "2024-05-11T16:30:00.000Z" }), names).reminder_at).toBe("");
    expect(toExportRow(task({ matrixId: "side-project" }), names).matrix).toBe("side-project");
    expect(toExportRow(task({ quadrant: 3 }), names).quadrant_name).toBe("Delegate");
    expect(toExportRow({ ...task(), quadrant: 7 as never }, names).quadrant_name).toBe("");
  });

  it("names a matrix by the last entry with its id", () => {
    const csv = tasksToCsv([task({ matrixId: "work" })], [
      { id: "work", name: "Old" },
      { id: "work", name: "New" },
    ]);
    const records: Record<string, string>[] = parse(csv, { bom: true, columns: true });
    expect(records[0].matrix).toBe("New");
  });
});

describe("CSV export", () => {
  it("is the byte order mark, the header and CR LF for no tasks", () => {
    expect(tasksToCsv([], MATRICES)).toBe(`\uFEFF${EXPORT_COLUMNS.join(",")}\r\n`);
  });

  it("writes the example task's row", () => {
    const [, row] = tasksToCsv([CALL_MOM], MATRICES).split("\r\n");
    expect(row).toBe(
      "3f2a9c1e-7b4d-4e8a-9c3b-2d1e0f9a8b7c,Call Mom: today,1,Do First,General,active,2024-05-11,18:30," +
        '2024-05-11T16:30:00.000Z,weekly,high,"family, phone",Ask about the weekend.,' +
        "2024-05-01T09:30:00.000Z,2024-05-01T09:30:00.000Z,",
    );
  });

  it("reads back through a CSV parser with every text intact", () => {
    const text = fc.string({ unit: "grapheme", maxLength: 30 });
    fc.assert(
      fc.property(text, text, fc.array(fc.stringMatching(/^[a-z]{1,8}$/), { maxLength: 4 }), (title, notes, tags) => {
        const exported = task({ title: "x", tags, notes });
        const withTitle = { ...exported, title };
        const records: Record<string, string>[] = parse(tasksToCsv([withTitle], MATRICES), {
          bom: true,
          columns: true,
          relax_column_count: false,
        });
        expect(records).toHaveLength(1);
        const [record] = records;
        expect(Object.keys(record)).toEqual([...EXPORT_COLUMNS]);
        const unguard = (cell: string, original: string) =>
          cell === original || (cell.startsWith("'") && cell.slice(1) === original) ? original : cell;
        expect(unguard(record.title, title)).toBe(title);
        expect(unguard(record.notes, notes)).toBe(notes);
        expect(record.tags).toBe(tags.join(", "));
        expect(record.quadrant).toBe("4");
      }),
    );
  });
});

describe("JSON export", () => {
  it("lists every matrix with id and name and keeps numbers and lists", () => {
    const text = tasksToJson([CALL_MOM], MATRICES, new Date("2024-06-01T00:00:00.000Z"));
    expect(text.endsWith("}\n")).toBe(true);
    expect(text).toContain('\n  "schema_version": 1,');
    const document = JSON.parse(text);
    expect(document.schema_version).toBe(1);
    expect(document.exported_at).toBe("2024-06-01T00:00:00.000Z");
    expect(document.matrices).toEqual([
      { id: "general", name: "General" },
      { id: "school", name: "School" },
    ]);
    expect(document.tasks).toHaveLength(1);
    expect(Object.keys(document.tasks[0])).toEqual([...EXPORT_COLUMNS]);
    expect(document.tasks[0].quadrant).toBe(1);
    expect(document.tasks[0].tags).toEqual(["family", "phone"]);
    expect(document.tasks[0].recurrence).toBe("weekly");
  });

  it("does not share the task's tag list", () => {
    const row = toExportRow(CALL_MOM, new Map());
    row.tags.push("changed");
    expect(CALL_MOM.tags).toEqual(["family", "phone"]);
  });
});
