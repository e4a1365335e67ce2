import fc from "fast-check";
import {
  activeTasks,
  boardColumns,
  completionStamp,
  keyboardMoveTarget,
  moveTask,
  nextPosition,
  selectCompletedTasks,
  selectDueReminders,
  selectDueTasks,
  selectRecurringTasks,
  sortByPosition,
  summarizeReminders,
  tasksInMatrix,
} from "./ordering";
import { buildTask, type Task, type TaskInput } from "./task";
import { describeInTimeZones, local } from "./testing/timeZones";

const CREATED = "2024-05-01T09:30:00.000Z";

function task(id: string, fields: TaskInput = {}): Task {
  return buildTask({ id, title: id, createdAt: CREATED, updatedAt: CREATED, ...fields }, () => new Date(CREATED));
}

/** A column of open tasks in quadrant q with positions 0, 1, 2, ... */
function column(q: number, ids: string[], fields: TaskInput = {}): Task[] {
  return ids.map((id, position) => task(id, { quadrant: q, position, ...fields }));
}

/** A record as another writer may leave it: fields not in their normal form. */
const raw = (id: string, fields: Partial<Record<keyof Task, unknown>>): Task => ({ ...task(id), ...fields }) as Task;
const ids = (tasks: readonly Task[]) => tasks.map((t) => t.id);
const places = (tasks: readonly Task[]) => tasks.map((t) => `${t.id}:${t.quadrant}/${t.position}`);

describe("board order", () => {
  it("sorts by position, then creation time, without changing the input", () => {
    const tasks = Object.freeze([
      task("late", { position: 1, createdAt: "2024-05-02T00:00:00.000Z" }),
      task("early", { position: 1, createdAt: "2024-05-01T00:00:00.000Z" }),
      task("first", { position: 0 }),
      task("odd", { position: Number.NaN }),
    ]);
    expect(ids(sortByPosition(tasks))).toEqual(["first", "odd", "early", "late"]);
  });

  describe("gives the order of a stable sort by position, then creation time", () => {
    const place = (value: unknown): number => (Number.isFinite(Number(value)) ? Number(value) : 0);
    const compared = (tasks: readonly Task[]): Task[] =>
      [...tasks].sort((a, b) => place(a.position) - place(b.position) || a.createdAt.localeCompare(b.createdAt));
    const created = fc.constantFrom("2024-05-01T00:00:00.000Z", "2024-05-02T00:00:00.000Z", "2024-05-01T12:00:00.000Z");
    const listOf = (position: fc.Arbitrary<unknown>) =>
      fc.array(fc.record({ position, createdAt: created }), { maxLength: 80 }).map((fields) =>
        fields.map((field, index) => raw(`t${index}`, field)),
      );
    // Whole numbers, many of them equal, up to the ends of the range sorted as numbers.
    const whole = fc.oneof(fc.integer({ min: -3, max: 3 }), fc.constantFrom(-(2 ** 30), 2 ** 30 - 1, -0));
    // Positions sorted by comparison, alone or among whole numbers.
    const other = fc.oneof(whole, fc.constantFrom(2 ** 30, -(2 ** 30) - 1, 1.5, -0.25, Number.NaN, Infinity, "2", "x", null));

    it.each([
      ["whole-number positions", listOf(whole)],
      ["any positions", listOf(other)],
    ])("with %s", (_, lists) => {
      fc.assert(
        fc.property(lists, (tasks) => {
          expect(ids(sortByPosition(tasks))).toEqual(ids(compared(tasks)));
          expect(boardColumns(tasks).map(ids)).toEqual([1, 2, 3, 4].map((q) => ids(compared(tasks.filter((t) => t.quadrant === q)))));
        }),
      );
    });
  });

  it("selects matrices and open tasks by normalised ids and quadrants", () => {
    const tasks = [
      task("a", { matrixId: "Work", quadrant: 2 }),
      task("b", { matrixId: "work", quadrant: "q2" as never, completed: true }),
      task("c", { matrixId: "general", quadrant: 2 }),
      task("d", { matrixId: "work", quadrant: 2, status: "archived" }),
    ];
    expect(ids(tasksInMatrix(tasks, "WORK"))).toEqual(["a", "b", "d"]);
    expect(ids(tasksInMatrix(tasks))).toEqual(["c"]);
    expect(ids(activeTasks(tasks, "Q2", "work"))).toEqual(["a"]);
    expect(ids(activeTasks(tasks))).toEqual(["a", "c"]);
  });

  it("groups the four quadrants in one pass as each quadrant's own selection does", () => {
    // Records as another writer may leave them: ids and quadrants not in their normal form.
    const tasks = [
      raw("w-late", { matrixId: " Work ", quadrant: "q3", position: 2, createdAt: "2024-05-03T00:00:00.000Z" }),
      raw("w-early", { matrixId: "work", quadrant: 3, position: 2, createdAt: "2024-05-02T00:00:00.000Z" }),
      raw("w-first", { matrixId: "WORK", quadrant: "3", position: -1 }),
      raw("w-done", { matrixId: "work", quadrant: 3, completed: true }),
      raw("w-archived", { matrixId: "work", quadrant: 1, status: "archived" }),
      raw("w-odd", { matrixId: "work", quadrant: "seven", position: Number.NaN }),
      raw("g-one", { matrixId: "general", quadrant: 1, position: 4 }),
      raw("g-two", { matrixId: undefined, quadrant: 2, position: 0 }),
      raw("g-zero", { matrixId: "general", quadrant: 1, position: 0 }),
    ];
    for (const matrixId of ["work", "Work", "general", undefined]) {
      expect(boardColumns(tasks, matrixId).map(ids)).toEqual([1, 2, 3, 4].map((q) => ids(activeTasks(tasks, q, matrixId))));
    }
    expect(boardColumns(tasks, "work").map(ids)).toEqual([[], [], ["w-first", "w-early", "w-late"], ["w-odd"]]);
  });

  it.each([
    [[0, 5], 6],
    [[], 0],
    [[2, Number.NaN], 3],
  ])("gives the next position after %o", (positions, next) => {
    const tasks = positions.map((position, i) => task(`t${i}`, { quadrant: 1, position }));
    expect(nextPosition(tasks, 1)).toBe(next);
  });

  it("gives the next position in a quadrant of more tasks than a call takes arguments", () => {
    const first = task("t0", { quadrant: 1 });
    const tasks = Array.from({ length: 300_000 }, (_, i) => ({ ...first, id: `t${i}`, position: i }));
    expect(nextPosition(tasks, 1)).toBe(300_000);
  });
});

describe("moveTask", () => {
  const abc = column(1, ["A", "B", "C"]);

  it("moves A down: A and B change, C is not reported", () => {
    const result = moveTask(abc, { taskId: "A", destinationQuadrant: 1, destinationIndex: 1, updatedAt: "U" });
    expect(ids(sortByPosition(result.tasks))).toEqual(["B", "A", "C"]);
    expect(places(result.changedTasks)).toEqual(["A:1/1", "B:1/0"]);
    expect(result.changedTasks.every((t) => t.updatedAt === "U")).toBe(true);
    expect(result.tasks[2]).toBe(abc[2]);
    expect(result.tasks[2].updatedAt).toBe(CREATED);
  });

  it("moves C to the front and renumbers the whole column", () => {
    const result = moveTask(abc, { taskId: "C", destinationQuadrant: 1, destinationIndex: 0 });
    expect(ids(sortByPosition(result.tasks))).toEqual(["C", "A", "B"]);
    expect(ids(result.changedTasks)).toEqual(["A", "B", "C"]);
    expect(result.changedTasks.every((t) => t.updatedAt === CREATED)).toBe(true);
  });

  it.each([
    ["the same index", { taskId: "B", destinationQuadrant: 1, destinationIndex: 1 }],
    ["a completed task", { taskId: "done", destinationQuadrant: 2 }],
    ["another matrix's task", { taskId: "other", destinationQuadrant: 2 }],
    ["an unknown id", { taskId: "nobody", destinationQuadrant: 2 }],
  ])("does nothing for %s", (_, request) => {
    const tasks = [...abc, task("done", { quadrant: 1, completed: true }), task("other", { matrixId: "work" })];
    const result = moveTask(tasks, request);
    expect(result.noOp).toBe(true);
    expect(result.changedTasks).toEqual([]);
    expect(result.tasks).toEqual(tasks);
  });

  it("keeps gapped positions on a move that keeps the order, renumbers on a real one", () => {
    const gapped = ["A", "B", "C"].map((id, i) => task(id, { quadrant: 3, position: [0, 5, 9][i] }));
    const keep = moveTask(gapped, { taskId: "C", destinationQuadrant: 3, destinationIndex: 2 });
    expect(keep.noOp).toBe(true);
    expect(keep.tasks.map((t) => t.position)).toEqual([0, 5, 9]);
    const real = moveTask(gapped, { taskId: "A", destinationQuadrant: 3, destinationIndex: 2 });
    expect(places(real.tasks)).toEqual(["A:3/2", "B:3/0", "C:3/1"]);
  });

  it("appends the only task of quadrant 2 to quadrant 4", () => {
    const tasks = [task("solo", { quadrant: 2, position: 3 }), ...column(4, ["X", "Y"])];
    const result = moveTask(tasks, { taskId: "solo", destinationQuadrant: 4 });
    expect(places(result.changedTasks)).toEqual(["solo:4/2"]);
    expect(result.tasks.slice(1)).toEqual(tasks.slice(1));
  });

  it("treats a missing destination quadrant as Eliminate and a missing matrix as general", () => {
    const result = moveTask(column(1, ["A"]), { taskId: "A" });
    expect(places(result.changedTasks)).toEqual(["A:4/0"]);
  });

  it.each([
    [99, ["X", "Y", "A"]],
    [-3, ["A", "X", "Y"]],
    [1.5, ["X", "Y", "A"]],
    [1, ["X", "A", "Y"]],
  ])("clamps destination index %s", (destinationIndex, order) => {
    const tasks = [...column(1, ["A", "B"]), ...column(2, ["X", "Y"])];
    const result = moveTask(tasks, { taskId: "A", destinationQuadrant: 2, destinationIndex });
    expect(ids(activeTasks(result.tasks, 2))).toEqual(order);
    expect(places(activeTasks(result.tasks, 1))).toEqual(["B:1/0"]);
  });

  it("keeps the list a permutation, renumbers touched columns and leaves the rest alone", () => {
    const taskArb = fc.record({
      matrixId: fc.constantFrom("general", "work"),
      quadrant: fc.integer({ min: 1, max: 4 }),
      position: fc.oneof(fc.integer({ min: -2, max: 6 }), fc.constant(0.5)),
      completed: fc.boolean(),
      createdAt: fc.constantFrom("2024-01-01T00:00:00.000Z", "2024-02-01T00:00:00.000Z"),
    });
    fc.assert(
      fc.property(
        fc.array(taskArb, { minLength: 1, maxLength: 14 }),
        fc.nat(),
        fc.integer({ min: 1, max: 4 }),
        fc.option(fc.integer({ min: -2, max: 16 }), { nil: undefined }),
        fc.constantFrom("general", "work"),
        (shapes, pick, destinationQuadrant, destinationIndex, matrixId) => {
          const tasks = shapes.map((shape, i) => task(`t${i}`, shape));
          const snapshot = JSON.stringify(tasks);
          const moved = tasks[pick % tasks.length];
          const result = moveTask(tasks, { taskId: moved.id, matrixId, destinationQuadrant, destinationIndex, updatedAt: "U" });

          expect(JSON.stringify(tasks)).toBe(snapshot);
          expect(ids(result.tasks)).toEqual(ids(tasks));
          const movable = !moved.completed && moved.matrixId === matrixId;
          if (!movable) {
            expect(result.noOp).toBe(true);
            return;
          }
          const touched = new Set([moved.quadrant, destinationQuadrant]);
          result.tasks.forEach((after, i) => {
            const before = tasks[i];
            const inTouched = !before.completed && before.matrixId === matrixId && touched.has(before.quadrant);
            if (!inTouched) expect(after).toBe(before);
          });
          if (result.noOp) {
            expect(result.changedTasks).toEqual([]);
            return;
          }
          for (const q of touched) {
            expect(activeTasks(result.tasks, q, matrixId).map((t) => t.position)).toEqual(
              activeTasks(result.tasks, q, matrixId).map((_, i) => i),
            );
          }
          const changedIds = new Set(ids(result.changedTasks));
          result.tasks.forEach((after, i) => {
            expect(changedIds.has(after.id)).toBe(after !== tasks[i]);
            if (changedIds.has(after.id)) expect(after.updatedAt).toBe("U");
          });
          expect(result.tasks.find((t) => t.id === moved.id)?.quadrant).toBe(destinationQuadrant);
        },
      ),
    );
  });
});

describe("keyboardMoveTarget", () => {
  const board = [...column(1, ["A", "B", "C"]), ...column(2, ["X"]), ...column(3, ["P", "Q"]), ...column(4, [])];

  it.each([
    ["A", "down", false, { destinationQuadrant: 1, destinationIndex: 1 }],
    ["B", "up", false, { destinationQuadrant: 1, destinationIndex: 0 }],
    ["A", "up", false, null],
    ["C", "down", false, null],
    ["C", "right", false, { destinationQuadrant: 2, destinationIndex: 1 }],
    ["C", "left", false, null],
    ["B", "down", true, { destinationQuadrant: 3, destinationIndex: 1 }],
    ["X", "down", true, { destinationQuadrant: 4, destinationIndex: 0 }],
    ["X", "left", true, { destinationQuadrant: 1, destinationIndex: 0 }],
    ["X", "up", true, null],
    ["Q", "up", true, { destinationQuadrant: 1, destinationIndex: 1 }],
    ["Q", "right", false, { destinationQuadrant: 4, destinationIndex: 0 }],
    ["A", "sideways", false, null],
    ["nobody", "down", false, null],
  ])("%s %s (shift %s)", (id, direction, shiftKey, target) => {
    expect(keyboardMoveTarget(board, id, direction, { shiftKey })).toEqual(target);
  });

  it("looks only in the given matrix", () => {
    const tasks = column(1, ["A", "B"], { matrixId: "work" });
    expect(keyboardMoveTarget(tasks, "A", "down")).toBeNull();
    expect(keyboardMoveTarget(tasks, "A", "down", { matrixId: "work" })).toEqual({
      destinationQuadrant: 1,
      destinationIndex: 1,
    });
  });
});

describeInTimeZones("views", () => {
  // Built inside each test: the time zone is switched only when the tests run.
  const now = () => local(2024, 5, 10, 12);

  it("selects due tasks through the seventh day, overdue included on request", () => {
    const tasks = [
      task("overdue", { due: "2024-05-03", position: 4 }),
      task("today", { due: "2024-05-10", position: 3 }),
      task("tomorrow", { due: "2024-05-11T08:00", position: 2 }),
      task("week", { due: "2024-05-17", position: 1 }),
      task("later", { due: "2024-05-18" }),
      task("done", { due: "2024-05-10", completed: true }),
      task("none"),
    ];
    const due = selectDueTasks(tasks, now());
    expect(due.map((t) => `${t.id}:${t.dueBucket}`)).toEqual([
      "week:next_7_days",
      "tomorrow:tomorrow",
      "today:today",
      "overdue:overdue",
    ]);
    expect(ids(selectDueTasks(tasks, now(), 7, false))).toEqual(["week", "tomorrow", "today"]);
    expect(ids(selectDueTasks(tasks, now(), -1, false))).toEqual(["today"]);
    expect("dueBucket" in tasks[0]).toBe(false);
  });

  it("selects completed tasks newest first within the day limit", () => {
    const tasks = [
      task("old", { completed: true, completedAt: local(2024, 5, 3, 11).toISOString(), position: 0 }),
      task("edge", { completed: true, completedAt: local(2024, 5, 3, 12).toISOString(), position: 1 }),
      task("new", { status: "completed", completedAt: local(2024, 5, 9).toISOString(), position: 2 }),
      { ...task("fromUpdated", { completed: true, updatedAt: local(2024, 5, 8).toISOString(), position: 3 }), completedAt: "" },
      task("open"),
    ];
    expect(ids(selectCompletedTasks(tasks, now()))).toEqual(["new", "fromUpdated", "edge"]);
    expect(ids(selectCompletedTasks(tasks, now(), null))).toEqual(["new", "fromUpdated", "edge", "old"]);
    expect(ids(selectCompletedTasks(tasks, now(), 0))).toEqual([]);
  });

  it("leaves a completed task without any stamp out of every done list", () => {
    const stampless = { ...task("x", { completed: true }), completedAt: "", updatedAt: "" };
    expect(completionStamp(stampless)).toBe("");
    expect(selectCompletedTasks([stampless], now(), null)).toEqual([]);
  });

  it("selects recurring tasks with their labels", () => {
    const tasks = [
      task("weekly", { recurrence: { frequency: "weekly", interval: 2 } }),
      task("doneDaily", { recurrence: { frequency: "daily" }, completed: true }),
      task("plain"),
    ];
    expect(selectRecurringTasks(tasks).map((t) => `${t.id}:${t.recurrenceBucket}`)).toEqual(["weekly:Every 2 weeks"]);
    expect(ids(selectRecurringTasks(tasks, true))).toEqual(["weekly", "doneDaily"]);
  });

  it("finds due reminders: snooze first, not again once notified", () => {
    const at = (day: number, hours = 9) => local(2024, 5, day, hours).toISOString();
    const tasks = [
      task("snoozedLater", { reminderEnabled: true, reminderAt: at(9), snoozedUntil: at(11) }),
      task("snoozedEarlier", { reminderEnabled: true, reminderAt: at(11), snoozedUntil: at(9), position: 2 }),
      task("due", { reminderEnabled: true, reminderAt: at(10), position: 1 }),
      task("notified", { reminderEnabled: true, reminderAt: at(10), lastNotifiedAt: at(10) }),
      task("off", { reminderEnabled: false, reminderAt: at(9) }),
      task("done", { reminderEnabled: true, reminderAt: at(9), completed: true }),
      task("unreadable", { reminderEnabled: true, reminderAt: "soon" }),
    ];
    expect(selectDueReminders(tasks, now()).map((t) => `${t.id}@${t.reminderTargetAt}`)).toEqual([
      `due@${at(10)}`,
      `snoozedEarlier@${at(9)}`,
    ]);
  });

  it("summarises reminders with the earliest pending one as next", () => {
    const yesterday = local(2024, 5, 9, 9).toISOString();
    const tomorrow = local(2024, 5, 11, 9).toISOString();
    const tasks = [
      task("tomorrow", { reminderEnabled: true, reminderAt: tomorrow }),
      task("yesterday", { reminderEnabled: true, reminderAt: yesterday }),
      task("notified", { reminderEnabled: true, reminderAt: yesterday, lastNotifiedAt: yesterday }),
    ];
    expect(summarizeReminders(tasks, now())).toEqual({
      activeReminderCount: 3,
      overdueReminderCount: 1,
      nextReminderAt: yesterday,
      nextReminderTitle: "yesterday",
    });
    const untitled = { ...task("u", { reminderEnabled: true, reminderAt: tomorrow }), title: "" };
    expect(summarizeReminders([untitled], now()).nextReminderTitle).toBe("Task reminder");
    expect(summarizeReminders([], now())).toEqual({
      activeReminderCount: 0,
      overdueReminderCount: 0,
      nextReminderAt: "",
      nextReminderTitle: "",
    });
  });
});
