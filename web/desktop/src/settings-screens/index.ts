export { SettingsDialog, SETTINGS_TABS, type SettingsDialogProps, type SettingsTabId } from "./SettingsDialog";
export { MatrixSettings } from "./MatrixSettings";
export { openLogFolder, openPrivacyPolicy, taskCountText } from "./commands";
export * from "./layout";
export { SettingsHost, type SettingsHostProps } from "./SettingsHost";
export { AccountDialog, AccountTab, ProUnavailableDialog, type AccountDialogProps, type AccountTabProps } from "./account";
export { accountFacts, useProAccount, type ProAccount, type ProAccountSummary } from "./pro";
