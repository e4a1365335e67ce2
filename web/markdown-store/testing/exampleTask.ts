// The documented example task, as a record and as the exact file text it is written as.

import { buildTask, type Task } from "../../core";

export const EXAMPLE_FILE = `---
schema_version: 1
id: 3f2a9c1e-7b4d-4e8a-9c3b-2d1e0f9a8b7c
title: "Call Mom: today"
matrix_id: general
quadrant: 1
status: active
completed: false
position: 0
priority: high
due: 2024-05-11
due_time: "18:30"
scheduled_start: null
scheduled_end: null
reminder_enabled: true
reminder_at: "2024-05-11T16:30:00.000Z"
snoozed_until: null
last_notified_at: null
recurrence:
  frequency: weekly
  interval: 1
recurrence_last_completed_at: null
created: "2024-05-01T09:30:00.000Z"
updated: "2024-05-01T09:30:00.000Z"
completed_at: null
source: manual
tags:
  - family
  - phone
ai:
  classified: false
  confidence: 1
  reason: null
  provider: null
  model: null
  original_text: null
  rewritten: false
  user_corrected: false
---

# Call Mom: today

Ask about the weekend.
`;

export const EXAMPLE_FRONTMATTER_TEXT = EXAMPLE_FILE.slice(4, EXAMPLE_FILE.indexOf("\n---\n", 4));

export function exampleTask(overrides: Partial<Task> = {}): Task {
  return buildTask({
    id: "3f2a9c1e-7b4d-4e8a-9c3b-2d1e0f9a8b7c",
    title: "Call Mom: today",
    matrixId: "general",
    quadrant: 1,
    status: "active",
    priority: "high",
    due: "2024-05-11",
    dueTime: "18:30",
    reminderEnabled: true,
    reminderAt: "2024-05-11T16:30:00.000Z",
    recurrence: { frequency: "weekly", interval: 1 },
    createdAt: "2024-05-01T09:30:00.000Z",
    updatedAt: "2024-05-01T09:30:00.000Z",
    notes: "Ask about the weekend.",
    tags: ["family", "phone"],
    ...overrides,
  });
}
