import { vi } from "vitest";
import { buildTask, type Task, type TaskInput } from "../../../../core";

const CLOCK = () => new Date("2025-03-10T09:00:00.000Z");

// A small task fixture with stable ids, for the component tests.
export function task(id: string, fields: TaskInput = {}): Task {
  return buildTask({ id, title: id.toUpperCase(), ...fields }, CLOCK);
}

// Mock row callbacks, one spy each.
export function rowCallbackMocks() {
  return {
    onComplete: vi.fn(),
    onDelete: vi.fn(),
    onDate: vi.fn(),
    onEditDone: vi.fn(),
    onRequestEdit: vi.fn(),
    onToggleNotes: vi.fn(),
    onNotesChange: vi.fn(),
    onContextMenu: vi.fn(),
    onTagClick: vi.fn(),
  };
}
