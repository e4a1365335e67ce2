import { buildTask, type Task, type TaskInput } from "../../../../core";

const CLOCK = () => new Date("2025-03-10T09:00:00.000Z");

// A small task fixture with stable ids, for the component tests.
export function task(id: string, fields: TaskInput = {}): Task {
  return buildTask({ id, title: id.toUpperCase(), ...fields }, CLOCK);
}
