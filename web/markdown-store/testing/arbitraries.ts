// Generators of task records for property tests.

import fc from "fast-check";
import { buildTask, type Task } from "../../core";

export const testClock = (): Date => new Date("2024-06-01T12:00:00.000Z");
const clock = testClock;

const text = fc.string({ unit: "binary", maxLength: 30 });
const lineText = text.map((value) => value.replace(/[\r\n]/g, " "));
const dateTime = fc
  .date({ min: new Date("1971-01-01T00:00:00Z"), max: new Date("2200-01-01T00:00:00Z"), noInvalidDate: true })
  .map((date) => date.toISOString());
const maybe = <T>(arb: fc.Arbitrary<T>) => fc.oneof(fc.constant(""), arb);

/** Task records as the app builds them, with texts of any characters. */
export const taskArbitrary: fc.Arbitrary<Task> = fc
  .record({
    id: fc.oneof(fc.uuid(), fc.stringMatching(/^[A-Za-z0-9 :#'"-]{1,20}$/)).filter((id) => id.trim() !== "" && id !== "0"),
    title: lineText,
    matrixId: fc.stringMatching(/^[a-z0-9-]{1,10}$/),
    quadrant: fc.constantFrom(1, 2, 3, 4),
    status: fc.constantFrom("active", "completed", "archived"),
    position: fc.double({ noNaN: true, noDefaultInfinity: true }).map((n) => (n === 0 ? 0 : n)),
    priority: fc.constantFrom("low", "normal", "high"),
    due: maybe(fc.constantFrom("2024-05-11", "2030-12-31")),
    dueTime: maybe(fc.constantFrom("18:30", "07:05")),
    scheduledStart: maybe(dateTime),
    reminderEnabled: fc.boolean(),
    reminderAt: maybe(dateTime),
    recurrence: fc.oneof(
      fc.constant(null),
      fc.record({ frequency: fc.constantFrom("daily", "weekly"), interval: fc.integer({ min: 1, max: 9 }) }),
    ),
    notes: text,
    tags: fc.array(text.filter((tag) => tag !== ""), { maxLength: 4 }),
    source: fc.constantFrom("manual", "ai"),
    ai: fc.record({
      classified: fc.boolean(),
      confidence: fc.double({ min: 0, max: 1, noNaN: true }).map((n) => (n === 0 ? 0 : n)),
      reason: text,
      provider: text,
      model: text,
      originalText: text,
      rewritten: fc.boolean(),
      userCorrected: fc.boolean(),
    }),
    createdAt: dateTime,
    updatedAt: dateTime,
    completedAt: maybe(dateTime),
  })
  // A completed record always has its completion time, as the factory gives it; a file
  // without one reads with the time of reading.
  .map((fields) => buildTask({ ...fields, completed: fields.status === "completed" }, clock));

