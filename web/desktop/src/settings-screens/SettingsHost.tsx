// The settings dialog as the app root opens it: its inputs drawn from the controller's
// state and the shell holders, its actions routed back to the controller.
import type { ReactNode } from "react";
import { normalizeMatrixId, type Task } from "../../../core";
import { recentPathsForSettings, vaultDescription, type AppController } from "../controller/app-controller";
import type { AppState } from "../controller/types";
import { isMacDesktop } from "../bridge/platform";
import { showWelcomeGuide } from "../onboarding";
import { openAutoBackupFolder, type AutoBackupState, type OpenAtLogin, type QuickAddShortcutState } from "../shell";
import { openLogFolder, openPrivacyPolicy } from "./commands";
import { SettingsDialog } from "./SettingsDialog";

export interface SettingsHostProps {
  controller: AppController;
  state: AppState;
  tab?: string;
  openAtLogin: OpenAtLogin;
  quickAddShortcut: QuickAddShortcutState;
  autoBackup: AutoBackupState;
  onQuit?: () => void;
  aiTab?: ReactNode;
  accountTab?: ReactNode;
}

function countByMatrix(tasks: readonly Task[]): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const task of tasks) {
    const id = normalizeMatrixId(task.matrixId);
    counts[id] = (counts[id] ?? 0) + 1;
  }
  return counts;
}

export function SettingsHost({ controller, state, tab, openAtLogin, quickAddShortcut, autoBackup, onQuit, aiTab, accountTab }: SettingsHostProps) {
  const report = (run: () => Promise<unknown>) => () => void run().catch(controller.reportProblem);
  return (
    <SettingsDialog
      vault={state.vault}
      vaultDescription={state.vault ? vaultDescription(state.vault) : ""}
      initialTab={tab}
      showEmptyGuide={state.showEmptyGuide}
      appSettings={state.appSettings}
      startupState={openAtLogin.startupState}
      startupBusy={openAtLogin.startupBusy}
      storageStatus={state.statusLine}
      defaultVaultPath={state.defaultVaultPath}
      recentVaultPaths={recentPathsForSettings(state.recentVaultPaths, state.vault)}
      quickAddShortcut={quickAddShortcut}
      matrixProfiles={controller.displayedMatrices()}
      matrixTaskCounts={countByMatrix(state.tasks)}
      autoBackup={autoBackup}
      macDesktop={isMacDesktop()}
      aiTab={aiTab}
      accountTab={accountTab}
      onRenameMatrix={controller.renameMatrix}
      onDeleteMatrix={controller.deleteMatrix}
      onToggleEmptyGuide={controller.settings.updateShowEmptyGuide}
      onUpdateAppSettings={controller.settings.updateAppSettings}
      onToggleStartup={(enabled) => void openAtLogin.updateStartupEnabled(enabled)}
      onConnectVault={() => void controller.connectVault()}
      onOpenVaultFolder={() => void controller.openVaultFolder()}
      onOpenVaultTrashFolder={() => void controller.openVaultTrashFolder()}
      onBackupVault={() => void controller.backupVault()}
      onRereadVault={() => void controller.rereadVault()}
      onUseDefaultVault={() => void controller.connectVault({ useDefault: true, trusted: true })}
      onConnectRecentVault={(path) => void controller.connectRecentVault(path)}
      onShowWelcomeGuide={() => showWelcomeGuide(controller)}
      onQuit={onQuit}
      onExportTasks={(format) => void controller.exportTasks(format)}
      onOpenTrash={() => controller.openModal({ type: "trash" })}
      onOpenConflicts={() => controller.openModal({ type: "conflicts" })}
      onOpenAutoBackups={report(() => openAutoBackupFolder(state.vault))}
      onOpenNotices={() => controller.openModal({ type: "notices" })}
      onOpenLogFolder={report(openLogFolder)}
      onOpenPrivacyPolicy={report(openPrivacyPolicy)}
      onClose={() => controller.closeModal()}
    />
  );
}
