// The pure task model of the web UI: task record, dates and recurrence, ordering and
// views, export content. No React and no bridge.
export * from "./task";
export * from "./dates";
export * from "./text";
export { readIsoDateTime, readDateText, daysInMonth } from "./isoDate";
export type { IsoReading } from "./isoDate";
export * from "./ordering";
export * from "./exportContent";
