import {
  buildTask,
  clearedSchedule,
  dayOfMonth,
  defaultAiBlock,
  foldText,
  isRecurring,
  matrixIdFromName,
  newTaskId,
  normalizeAnchorDay,
  normalizeInterval,
  normalizeMatrixId,
  normalizePriority,
  normalizeQuadrant,
  normalizeRecurrence,
  normalizeTags,
  oneLineTitle,
  parseDateTime,
  parseDayKey,
  tagsFromText,
  type Task,
} from "./task";
import { describeInTimeZones, fixedClock } from "./testing/timeZones";

const CLOCK = fixedClock(new Date("2024-05-01T09:30:00.000Z"));

describe("buildTask", () => {
  it("fills every field of an empty input with its default, in record order", () => {
    const task = buildTask({}, CLOCK);
    expect(task.id).toMatch(/^[0-9a-f-]{36}$/);
    const { id, ...rest } = task;
    expect(rest).toEqual({
      title: "Untitled Task",
      matrixId: "general",
      quadrant: 4,
      status: "active",
      completed: false,
      position: 0,
      priority: "normal",
      due: "",
      dueTime: "",
      scheduledStart: "",
      scheduledEnd: "",
      reminderEnabled: false,
      reminderAt: "",
      snoozedUntil: "",
      lastNotifiedAt: "",
      recurrence: null,
      recurrenceLastCompletedAt: "",
      notes: "",
      tags: [],
      source: "manual",
      ai: defaultAiBlock(),
      createdAt: "2024-05-01T09:30:00.000Z",
      updatedAt: "2024-05-01T09:30:00.000Z",
      completedAt: "",
      path: "",
      frontmatter: {},
      frontmatterText: "",
      mtimeMs: 0,
    });
    expect(Object.keys(task)[0]).toBe("id");
    expect(Object.keys(task)).toEqual(Object.keys(buildTask({ id: "x" }, CLOCK)));
    expect("contentHash" in task).toBe(false);
  });

  it("reads the clock once for every defaulted time", () => {
    let calls = 0;
    const task = buildTask({ completed: true }, () => new Date(Date.UTC(2024, 0, 1) + 1000 * calls++));
    expect(calls).toBe(1);
    expect(task.createdAt).toBe(task.updatedAt);
    expect(task.completedAt).toBe(task.createdAt);
  });

  it.each([
    { given: { completed: true }, status: "completed", completed: true, completedAt: "2024-05-01T09:30:00.000Z" },
    { given: { status: "completed" }, status: "completed", completed: true, completedAt: "" },
    {
      given: { status: "completed", completedAt: "2024-04-30T00:00:00.000Z" },
      status: "completed",
      completed: true,
      completedAt: "2024-04-30T00:00:00.000Z",
    },
    { given: { status: "archived" }, status: "archived", completed: false, completedAt: "" },
    { given: { status: "someday" }, status: "someday", completed: false, completedAt: "" },
  ])("derives status and completion from $given", ({ given, status, completed, completedAt }) => {
    const task = buildTask(given, CLOCK);
    expect([task.status, task.completed, task.completedAt]).toEqual([status, completed, completedAt]);
  });

  it.each([
    [{ position: "3" }, 0],
    [{ position: 3.5 }, 3.5],
    [{ position: Number.NaN }, 0],
    [{ position: Infinity }, 0],
  ])("keeps a position only when it is a finite number: %o", (given, position) => {
    expect(buildTask(given, CLOCK).position).toBe(position);
  });

  it("accepts the aliases text, dueDate and matrix_id", () => {
    const task = buildTask({ text: "From text", dueDate: "2024-05-11", matrix_id: "Work" }, CLOCK);
    expect([task.title, task.due, task.matrixId]).toEqual(["From text", "2024-05-11", "work"]);
    const preferred = buildTask({ title: "T", text: "X", due: "2024-05-12", dueDate: "2024-05-11", matrixId: "a", matrix_id: "b" }, CLOCK);
    expect([preferred.title, preferred.due, preferred.matrixId]).toEqual(["T", "2024-05-12", "a"]);
  });

  it("drops fields that are not part of the record", () => {
    const task = buildTask({ contentHash: "ab".repeat(32), dueBucket: "today" } as never, CLOCK);
    expect("contentHash" in task).toBe(false);
    expect("dueBucket" in task).toBe(false);
  });

  it("takes tags and the AI block unchanged and does not change its input", () => {
    const ai = { ...defaultAiBlock(), classified: true, confidence: 0.4 };
    const input = Object.freeze({ tags: Object.freeze(["#Work", "work"]), ai });
    const task = buildTask(input, CLOCK);
    expect(task.tags).toEqual(["#Work", "work"]);
    expect(task.ai).toEqual(ai);
    expect(task.tags).not.toBe(input.tags);
  });

  it("normalises the recurrence with the record's own dates as anchors", () => {
    const task = buildTask({ due: "2024-01-31", recurrence: { frequency: "Monthly", interval: "0" } }, CLOCK);
    expect(task.recurrence).toEqual({ frequency: "monthly", interval: 1, anchors: { due: 31 } });
  });
});

describe("text normalisers", () => {
  it("makes one line of a title", () => {
    expect(oneLineTitle("Buy\r\n  milk\n\n")).toBe("Buy milk");
    expect(oneLineTitle("  \r\n \n")).toBe("");
    expect(buildTask({ title: "  \r\n \n" }, CLOCK).title).toBe("Untitled Task");
    expect(oneLineTitle(null)).toBe("");
  });

  it.each([
    ["Q2", 2],
    [" q3 ", 3],
    [5, 4],
    [2.5, 4],
    ["", 4],
    [null, 4],
    [undefined, 4],
    [1, 1],
    ["4", 4],
  ])("normalizeQuadrant(%o) = %i", (value, quadrant) => {
    expect(normalizeQuadrant(value)).toBe(quadrant);
  });

  it.each([
    ["HIGH", "high"],
    ["urgent", "normal"],
    ["", "normal"],
    [null, "normal"],
    ["low", "low"],
  ])("normalizePriority(%o) = %s", (value, priority) => {
    expect(normalizePriority(value)).toBe(priority);
  });

  it.each([
    ["  Side Project!  ", "side-project"],
    ["Ünî", "n"],
    ["a".repeat(60), "a".repeat(48)],
    ["***", "general"],
    [null, "general"],
    ["work_2-b", "work_2-b"],
  ])("normalizeMatrixId(%o) = %s", (value, id) => {
    expect(normalizeMatrixId(value)).toBe(id);
  });

  it.each([
    ["École d'été", "ecole-d-ete"],
    ["!!!", "matrix"],
    ["  Straße  ", "strasse"],
  ])("matrixIdFromName(%o) = %s", (name, id) => {
    expect(matrixIdFromName(name)).toBe(id);
  });

  it.each([
    ["Ärger", "arger"],
    ["ıİßæÆøØłŁđĐœŒþÞ", "iissaeaeoollddoeoethth"],
    ["ﬁle", "file"],
    ["Crème Brûlée", "creme brulee"],
    [null, ""],
  ])("foldText(%o) = %s", (text, folded) => {
    expect(foldText(text)).toBe(folded);
  });

  it("normalizes tags: splits, strips #, keeps the first spelling of each folded key", () => {
    expect(normalizeTags(["#Work, home", "work  ##HOME", "Café cafe"])).toEqual(["Work", "home", "Café"]);
    expect(normalizeTags("work")).toEqual([]);
    expect(normalizeTags([null, "", " , "])).toEqual([]);
    expect(tagsFromText("a b,c")).toEqual(["a", "b", "c"]);
  });

  it("cuts a tag to 32 code units before de-duplication and keeps at most 12", () => {
    const long = "x".repeat(40);
    expect(normalizeTags([long, "x".repeat(32)])).toEqual(["x".repeat(32)]);
    const many = Array.from({ length: 13 }, (_, i) => `t${i}`);
    expect(normalizeTags(many)).toEqual(many.slice(0, 12));
  });

  it("never cuts a tag inside a surrogate pair", () => {
    const tag = "a".repeat(31) + "😀";
    const [kept] = normalizeTags([tag]);
    expect(kept).toBe("a".repeat(31));
    expect(normalizeTags(["😀".repeat(20)])[0]).toBe("😀".repeat(16));
  });

  it("clears the schedule fields", () => {
    expect(clearedSchedule()).toEqual({
      due: "",
      dueTime: "",
      reminderAt: "",
      snoozedUntil: "",
      lastNotifiedAt: "",
      reminderEnabled: false,
      recurrence: null,
    });
  });

  it("makes distinct ids, with a fallback when crypto.randomUUID is missing", () => {
    expect(newTaskId()).not.toBe(newTaskId());
    const original = globalThis.crypto.randomUUID;
    Object.defineProperty(globalThis.crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      expect(newTaskId()).toMatch(/^task-\d+-[0-9a-f]+$/);
    } finally {
      Object.defineProperty(globalThis.crypto, "randomUUID", { value: original, configurable: true });
    }
  });
});

describe("recurrence rule", () => {
  it.each([
    [{ frequency: "Daily" }, true],
    [{ frequency: "yearly" }, false],
    ["daily", false],
    [null, false],
    [{}, false],
  ])("isRecurring(%o) = %s", (rule, recurring) => {
    expect(isRecurring(rule)).toBe(recurring);
  });

  it.each([
    [2, 2],
    ["3", 3],
    [0, 1],
    [-2, 1],
    [1.5, 1],
    ["2.5", 1],
    ["2 ", 1],
    [null, 1],
    [Infinity, 1],
  ])("normalizeInterval(%o) = %i", (value, interval) => {
    expect(normalizeInterval(value)).toBe(interval);
  });

  it.each([
    ["07", 7],
    [" 31 ", 31],
    [32, 0],
    ["7th", 0],
    [0, 0],
    [null, 0],
  ])("normalizeAnchorDay(%o) = %i", (value, day) => {
    expect(normalizeAnchorDay(value)).toBe(day);
  });

  it("normalises the examples of each frequency", () => {
    expect(normalizeRecurrence({ frequency: "Monthly", interval: "0" }, { due: "2024-01-31" })).toEqual({
      frequency: "monthly",
      interval: 1,
      anchors: { due: 31 },
    });
    expect(normalizeRecurrence({ frequency: "weekly", interval: 2, anchors: { due: 5 } }, { due: "2024-01-31" })).toEqual({
      frequency: "weekly",
      interval: 2,
    });
    expect(normalizeRecurrence({ frequency: "yearly" })).toBeNull();
    expect(normalizeRecurrence("daily")).toBeNull();
  });

  it("keeps a valid old anchor and ignores an invalid one", () => {
    const fields = { due: "2024-01-10" };
    expect(normalizeRecurrence({ frequency: "monthly", anchors: { due: "07" } }, fields)?.anchors).toEqual({ due: 7 });
    expect(normalizeRecurrence({ frequency: "monthly", anchors: { due: 32 } }, fields)?.anchors).toEqual({ due: 10 });
    expect(normalizeRecurrence({ frequency: "monthly", anchors: { due: "7th" } }, fields)?.anchors).toEqual({ due: 10 });
    expect(normalizeRecurrence({ frequency: "monthly", anchors: "x" }, {})).toEqual({ frequency: "monthly", interval: 1 });
  });

  it("keeps unknown keys in their place, adds a missing interval and puts anchors last", () => {
    const rule = { extra: 1, frequency: "MONTHLY", anchors: { due: 3 }, byDay: ["mo"] };
    const normal = normalizeRecurrence(rule, {});
    expect(Object.keys(normal!)).toEqual(["extra", "frequency", "byDay", "interval", "anchors"]);
    expect(rule.frequency).toBe("MONTHLY");
  });

  it("cannot be poisoned by a __proto__ key from a file", () => {
    const rule = JSON.parse('{"frequency":"monthly","__proto__":{"polluted":true},"anchors":{"__proto__":{"due":9}}}');
    const normal = normalizeRecurrence(rule, {})!;
    expect(Object.getPrototypeOf(normal)).toBe(Object.prototype);
    expect((normal as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.keys(normal)).toEqual(["frequency", "__proto__", "interval"]);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(normal.anchors).toBeUndefined();
  });
});

describe("date parsing", () => {
  it.each([
    ["2024-02-29", "2024-02-29T00:00:00.000Z"],
    ["2023-02-29", null],
    ["2024-2-9", null],
    ["2024-02-29T00:00", null],
    ["0050-01-01", "0050-01-01T00:00:00.000Z"],
    [20240229, null],
  ])("parseDayKey(%o)", (text, iso) => {
    expect(parseDayKey(text)?.toISOString() ?? null).toBe(iso);
  });

  it.each([
    ["2024-05-01T09:30:00.000Z", "2024-05-01T09:30:00.000Z"],
    ["2024-05-01T09:30:00+02:00", "2024-05-01T07:30:00.000Z"],
    ["2024-05-01T09:30:00.5-0130", "2024-05-01T11:00:00.500Z"],
    ["2024-05-01T09:30:00.123456Z", "2024-05-01T09:30:00.123Z"],
    ["2024-05-01", "2024-05-01T00:00:00.000Z"],
    ["2023-02-30T10:00:00Z", null],
    ["2024-05-01T24:00:00Z", null],
    ["2024-05-01T10:00:00+25:00", null],
    ["next week", null],
    ["", null],
    [null, null],
  ])("parseDateTime(%o)", (text, iso) => {
    expect(parseDateTime(text)?.toISOString() ?? null).toBe(iso);
  });
});

describeInTimeZones("local dates", () => {
  it("reads date-times without an offset as local time", () => {
    expect(parseDateTime("2024-05-01T09:30")?.getTime()).toBe(new Date(2024, 4, 1, 9, 30).getTime());
    expect(parseDateTime("2024-05-01 09:30:15")?.getTime()).toBe(new Date(2024, 4, 1, 9, 30, 15).getTime());
  });

  it("takes the day of the month of a day key in UTC and of a date-time locally", () => {
    expect(dayOfMonth("2024-01-31", true)).toBe(31);
    expect(dayOfMonth("", true)).toBe(0);
    expect(dayOfMonth("2024-01-31T01:00", false)).toBe(31);
    expect(dayOfMonth("nonsense", false)).toBe(0);
    const instant = "2024-03-10T23:30:00.000Z";
    expect(dayOfMonth(instant)).toBe(new Date(instant).getDate());
  });

  it("anchors a monthly reminder on its local day", () => {
    const reminderAt = new Date(2024, 0, 31, 9, 0).toISOString();
    const task: Partial<Task> = { reminderAt, recurrence: { frequency: "monthly", interval: 1 } };
    expect(buildTask(task, CLOCK).recurrence?.anchors).toEqual({ reminderAt: 31 });
  });
});
