export { SettingsDialog, SETTINGS_TABS, type SettingsDialogProps, type SettingsTabId } from "./SettingsDialog";
export { MatrixSettings } from "./MatrixSettings";
export { openLogFolder, openPrivacyPolicy, taskCountText } from "./commands";
export * from "./layout";
export { SettingsHost, type SettingsHostProps } from "./SettingsHost";
export { ProUnavailableDialog, ProUnavailableTab } from "./account";
