// What a folder's read sends in place of a map keyed as a new task file's: its values in key
// order, the "ai" map's as a list of their own.

import type { KeyMap } from "../../core";

export function writtenValues(map: KeyMap): unknown[] {
  return Object.entries(map).map(([key, value]) => (key === "ai" ? Object.values(value as object) : value));
}
