// The web UI's bridges to the desktop shell: window and tray, Quick Add, open at login,
// quitting, the daily automatic backup and the update prompt. Outside the shell each one
// does nothing and answers its fixed "not available" value.
export * from "./window";
export * from "./quit";
export * from "./quick-add";
export * from "./tray";
export * from "./open-at-login";
export * from "./auto-backup";
export * from "./update";
export { formatShortcut } from "../controller/shortcuts";
export { exportTasksToFile, type ExportFormat } from "../controller/export";
export * from "./shortcut-catalog";
export { isCommandMissing } from "./missing";
