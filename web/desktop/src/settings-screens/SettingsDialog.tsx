// The settings dialog: a vertical list of tabs and one panel. It owns no data; every
// control reads what the app root hands in and reports changes back at once.
import { useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import type { VaultRoot } from "../controller/types";
import { copyText } from "../crash/clipboard";
import { clearLastCrash, formatErrorReport, readLastCrash, APP_VERSION, type CrashRecord } from "../crash/report";
import { useTranslator } from "../i18n/useTranslator";
import { quickAddChoices, TEXT_SIZES, type AppSettings, type MatrixProfile } from "../settings";
import { formatShortcut, shortcutCatalog, useTrayState, type AutoBackupState, type QuickAddShortcutState, type StartupState } from "../shell";
import { DropdownSelect } from "../ui/controls/DropdownSelect";
import { Modal } from "../ui/controls/Modal";
import { SettingsBlock, SettingsGroup, SettingsNote, SettingsRow, SettingsSwitch } from "./layout";
import { MatrixSettings } from "./MatrixSettings";

export const SETTINGS_TABS = [
  { id: "general", labelKey: "settings.tabGeneral" },
  { id: "appearance", labelKey: "settings.appearance" },
  { id: "ai", labelKey: "settings.tabAi" },
  { id: "matrices", labelKey: "matrixSettings.title" },
  { id: "folder", labelKey: "settings.taskFolder" },
  { id: "billing", labelKey: "settings.tabBilling" },
  { id: "about", labelKey: "about.title" },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]["id"];

export interface SettingsDialogProps {
  vault: VaultRoot | null;
  vaultDescription: string;
  initialTab?: string;
  showEmptyGuide: boolean;
  appSettings: AppSettings;
  startupState: StartupState;
  startupBusy: boolean;
  storageStatus: string;
  defaultVaultPath: string;
  recentVaultPaths: readonly string[];
  quickAddShortcut: QuickAddShortcutState;
  matrixProfiles: readonly MatrixProfile[];
  matrixTaskCounts: Readonly<Record<string, number>>;
  autoBackup: AutoBackupState;
  /** On a Mac inside the desktop shell. */
  macDesktop: boolean;
  /** The AI and Account tabs' panels, drawn by their own screens. */
  aiTab?: ReactNode;
  accountTab?: ReactNode;
  onRenameMatrix: (id: string, name: string) => unknown;
  onDeleteMatrix: (id: string, targetId: string) => Promise<boolean | unknown> | boolean | unknown;
  onToggleEmptyGuide: (shown: boolean) => void;
  onUpdateAppSettings: (changes: Partial<AppSettings>) => void;
  onToggleStartup: (enabled: boolean) => void;
  onConnectVault: () => void;
  onOpenVaultFolder: () => void;
  onOpenVaultTrashFolder: () => void;
  onBackupVault: () => void;
  onRereadVault: () => void;
  onUseDefaultVault: () => void;
  onConnectRecentVault: (path: string) => void;
  onShowWelcomeGuide: () => void;
  onQuit?: () => void;
  onExportTasks: (format: "csv" | "json") => void;
  onOpenTrash: () => void;
  onOpenConflicts: () => void;
  onOpenAutoBackups: () => void;
  onOpenNotices: () => void;
  onOpenLogFolder: () => void;
  onOpenPrivacyPolicy: () => void;
  onClose: () => void;
}

const MIN_OPACITY = 70;
const MAX_OPACITY = 100;

function firstTab(initial: string | undefined): SettingsTabId {
  return SETTINGS_TABS.some((tab) => tab.id === initial) ? (initial as SettingsTabId) : "general";
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { t } = useTranslator();
  const [tab, setTab] = useState<SettingsTabId>(() => firstTab(props.initialTab));
  // Read once per opening: a failure while the dialog is open shows the next time.
  const [crash, setCrash] = useState<CrashRecord | null>(() => readLastCrash());
  const [crashNote, setCrashNote] = useState("");
  const lastError: LastError = { crash, note: crashNote, setCrash, setNote: setCrashNote };
  const baseId = useId();
  const tabRefs = useRef(new Map<SettingsTabId, HTMLButtonElement>());
  const tabId = (id: string) => `${baseId}-tab-${id}`;
  const panelId = `${baseId}-panel`;

  const onTabKey = (event: KeyboardEvent) => {
    const index = SETTINGS_TABS.findIndex((entry) => entry.id === tab);
    const last = SETTINGS_TABS.length - 1;
    const next: Record<string, number> = {
      ArrowDown: index === last ? 0 : index + 1,
      ArrowRight: index === last ? 0 : index + 1,
      ArrowUp: index === 0 ? last : index - 1,
      ArrowLeft: index === 0 ? last : index - 1,
      Home: 0,
      End: last,
    };
    if (!(event.key in next)) return;
    event.preventDefault();
    const id = SETTINGS_TABS[next[event.key]].id;
    setTab(id);
    tabRefs.current.get(id)?.focus();
  };

  return (
    <Modal title={t("settings.title")} size="wide" onClose={props.onClose}>
      <section className="settings-dialog">
        <nav role="tablist" aria-orientation="vertical" aria-label={t("settings.sectionsLabel")} onKeyDown={onTabKey}>
          {SETTINGS_TABS.map((entry) => (
            <button
              key={entry.id}
              ref={(element) => {
                if (element) tabRefs.current.set(entry.id, element);
                else tabRefs.current.delete(entry.id);
              }}
              type="button"
              role="tab"
              id={tabId(entry.id)}
              aria-selected={tab === entry.id}
              aria-controls={panelId}
              tabIndex={tab === entry.id ? 0 : -1}
              className={tab === entry.id ? "is-active" : undefined}
              onClick={() => setTab(entry.id)}
            >
              {t(entry.labelKey)}
            </button>
          ))}
        </nav>
        <div className="settings-tabpanel" role="tabpanel" id={panelId} aria-labelledby={tabId(tab)}>
          <TabPanel tab={tab} lastError={lastError} {...props} />
        </div>
      </section>
    </Modal>
  );
}

interface LastError {
  crash: CrashRecord | null;
  note: string;
  setCrash: (crash: CrashRecord | null) => void;
  setNote: (note: string) => void;
}

function TabPanel({ tab, lastError, ...props }: SettingsDialogProps & { tab: SettingsTabId; lastError: LastError }) {
  switch (tab) {
    case "general":
      return <GeneralTab {...props} />;
    case "appearance":
      return <AppearanceTab {...props} />;
    case "ai":
      return <>{props.aiTab ?? null}</>;
    case "matrices":
      return (
        <MatrixSettings profiles={props.matrixProfiles} taskCounts={props.matrixTaskCounts} onRename={props.onRenameMatrix} onDelete={props.onDeleteMatrix} />
      );
    case "folder":
      return <FolderTab {...props} />;
    case "billing":
      return <>{props.accountTab ?? null}</>;
    case "about":
      return <AboutTab {...props} lastError={lastError} />;
  }
}

function GeneralTab({ startupState, startupBusy, onToggleStartup, quickAddShortcut, appSettings, macDesktop, onUpdateAppSettings }: SettingsDialogProps) {
  const { t } = useTranslator();
  const tray = useTrayState();
  let hint = t("settings.quickAddHint");
  let warning = false;
  const offered = quickAddChoices(macDesktop).find((choice) => choice.value === quickAddShortcut.choice);
  if (quickAddShortcut.choice !== "off" && !quickAddShortcut.registered) {
    hint = quickAddShortcut.message;
    warning = true;
  } else if (quickAddShortcut.registered && offered && quickAddShortcut.accelerator !== offered.label) {
    // The desktop granted another chord than the one chosen: say which one works.
    hint = quickAddShortcut.message;
  } else if (!macDesktop && appSettings.quickAddShortcut === "ctrl+shift+n") {
    hint = `${t("settings.quickAddHint")} ${t("settings.quickAddHintLinux")}`;
  }
  return (
    <>
      <SettingsGroup>
        <SettingsSwitch
          label={t("settings.launchOnLogin")}
          checked={startupState.enabled}
          disabled={!startupState.supported || startupBusy}
          description={startupBusy ? t("settings.updatingLaunch") : startupState.message}
          onChange={onToggleStartup}
        />
      </SettingsGroup>
      {tray.shown ? null : (
        <SettingsGroup>
          <SettingsRow label={t("settings.trayIcon")} descriptions={[{ text: tray.message, tone: "warning" }]} />
        </SettingsGroup>
      )}
      {quickAddShortcut.supported ? (
        <SettingsGroup title={t("quickAdd.title")}>
          <SettingsRow label={t("settings.quickAddShortcut")} descriptions={[{ text: hint, tone: warning ? "warning" : "" }]}>
            <DropdownSelect
              ariaLabel={t("settings.quickAddShortcut")}
              value={appSettings.quickAddShortcut}
              options={quickAddChoices(macDesktop)}
              onChange={(value) => onUpdateAppSettings({ quickAddShortcut: value })}
            />
          </SettingsRow>
        </SettingsGroup>
      ) : null}
    </>
  );
}

function AppearanceTab({ appSettings, onUpdateAppSettings }: SettingsDialogProps) {
  const { t } = useTranslator();
  const stored = appSettings.matrixOpacity;
  const percent = Math.round((stored ? stored : 0.97) * 100);
  const setPercent = (value: number) => onUpdateAppSettings({ matrixOpacity: value / 100 });
  const themes = [
    { value: "system", label: t("settings.themeSystem") },
    { value: "light", label: t("settings.themeLight") },
    { value: "dark", label: t("settings.themeDark") },
    { value: "high_contrast", label: t("settings.themeHighContrast") },
  ];
  return (
    <>
      <SettingsGroup>
        <SettingsRow label={t("settings.theme")}>
          <DropdownSelect
            ariaLabel={t("settings.theme")}
            value={appSettings.theme}
            options={themes}
            onChange={(value) => onUpdateAppSettings({ theme: value as AppSettings["theme"] })}
          />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup>
        <SettingsRow label={t("settings.textSize")}>
          <DropdownSelect
            ariaLabel={t("settings.textSize")}
            value={appSettings.textSize}
            options={TEXT_SIZES.map((size) => ({ value: size.id, label: t(size.labelKey) }))}
            onChange={(value) => onUpdateAppSettings({ textSize: value as AppSettings["textSize"] })}
          />
        </SettingsRow>
        <div className="settings-row settings-range-row">
          <span className="settings-row-label">{t("settings.opacity")}</span>
          <button type="button" aria-label={t("settings.opacityDecrease")} disabled={percent <= MIN_OPACITY} onClick={() => setPercent(percent - 1)}>
            −
          </button>
          <input
            type="range"
            min={MIN_OPACITY}
            max={MAX_OPACITY}
            step={1}
            value={percent}
            aria-label={t("settings.opacity")}
            onChange={(event) => setPercent(Number(event.currentTarget.value))}
            onInput={(event) => setPercent(Number(event.currentTarget.value))}
          />
          <span className="settings-range-value">{percent}%</span>
          <button type="button" aria-label={t("settings.opacityIncrease")} disabled={percent >= MAX_OPACITY} onClick={() => setPercent(percent + 1)}>
            +
          </button>
        </div>
      </SettingsGroup>
    </>
  );
}

function backupDay(day: string, locale: string): string {
  const [year, month, date] = day.split("-").map(Number);
  return new Date(year, month - 1, date, 12).toLocaleDateString(locale, { day: "numeric", month: "long", year: "numeric" });
}

function FolderTab(props: SettingsDialogProps) {
  const { t, locale } = useTranslator();
  const { vault, appSettings, autoBackup } = props;
  const desktop = vault?.kind === "desktop";
  const backupOn = appSettings.autoBackup !== false;
  let backupLine = t("settings.autoBackupHint");
  if (backupOn && desktop) {
    backupLine = autoBackup.problem || (autoBackup.latest ? t("settings.lastAutoBackup", { date: backupDay(autoBackup.latest, locale) }) : t("settings.noAutoBackup"));
  }
  const folderDescription = vault ? (vault.kind === "desktop" ? vault.path : props.vaultDescription) : "";
  return (
    <>
      <SettingsGroup title={t("settings.folderLocation")}>
        <SettingsRow label={vault ? t("settings.savedIn") : t("settings.noFolder")} descriptions={[folderDescription]}>
          <button type="button" disabled={!desktop} onClick={props.onOpenVaultFolder}>
            {t(props.macDesktop ? "settings.showInFinder" : "settings.showInFileManager")}
          </button>
          {vault ? (
            <button type="button" onClick={props.onConnectVault}>
              {t("settings.changeFolder")}
            </button>
          ) : (
            <button type="button" className="primary" onClick={props.onConnectVault}>
              {t("settings.chooseFolder")}
            </button>
          )}
        </SettingsRow>
        {props.storageStatus ? <SettingsNote text={props.storageStatus} /> : null}
      </SettingsGroup>
      <SettingsGroup title={t("settings.backups")}>
        <SettingsSwitch
          label={t("settings.autoBackup")}
          checked={backupOn}
          description={{ text: backupLine, tone: backupOn && desktop && autoBackup.problem ? "warning" : "" }}
          onChange={(checked) => props.onUpdateAppSettings({ autoBackup: checked })}
        />
        <SettingsBlock className="settings-block-actions">
          <button type="button" disabled={!desktop} onClick={props.onBackupVault}>
            {t("settings.backUpFolder")}
          </button>
          {desktop ? (
            <button type="button" onClick={props.onOpenAutoBackups}>
              {t("settings.openBackups")}
            </button>
          ) : null}
        </SettingsBlock>
      </SettingsGroup>
      <SettingsGroup title={t("settings.tasksHeading")}>
        <SettingsSwitch
          label={t("settings.confirmDelete")}
          checked={appSettings.confirmBeforeDelete}
          onChange={(checked) => props.onUpdateAppSettings({ confirmBeforeDelete: checked })}
        />
        <SettingsRow label={t("settings.exportAll")}>
          <button type="button" aria-label={t("settings.exportCsv")} onClick={() => props.onExportTasks("csv")}>
            CSV
          </button>
          <button type="button" aria-label={t("settings.exportJson")} onClick={() => props.onExportTasks("json")}>
            JSON
          </button>
        </SettingsRow>
        <SettingsRow label={t("settings.trash")} descriptions={[t("settings.trashHint")]}>
          <button type="button" aria-label={t("settings.openTrash")} disabled={!vault} onClick={props.onOpenTrash}>
            {t("common.open")}
          </button>
        </SettingsRow>
        <SettingsRow label={t("settings.conflicts")} descriptions={[t("settings.conflictsHint")]}>
          <button type="button" aria-label={t("settings.openConflicts")} disabled={!vault} onClick={props.onOpenConflicts}>
            {t("common.open")}
          </button>
        </SettingsRow>
      </SettingsGroup>
      <details className="settings-group settings-disclosure">
        <summary>
          <h3>{t("settings.advanced")}</h3>
        </summary>
        <div className="settings-card">
          {props.defaultVaultPath ? (
            <SettingsRow label={t("settings.defaultFolderLabel")} descriptions={[props.defaultVaultPath]}>
              <button type="button" onClick={props.onUseDefaultVault}>
                {t("settings.useDefaultFolder")}
              </button>
            </SettingsRow>
          ) : null}
          {props.recentVaultPaths.length > 0 ? (
            <SettingsBlock className="settings-recent-vaults">
              <h4>{t("settings.recentFolders")}</h4>
              <ul aria-label={t("settings.recentFolders")}>
                {props.recentVaultPaths.map((path) => (
                  <li key={path}>
                    <button type="button" aria-label={t("settings.useRecentFolder", { path })} onClick={() => props.onConnectRecentVault(path)}>
                      {path}
                    </button>
                  </li>
                ))}
              </ul>
            </SettingsBlock>
          ) : null}
          <SettingsBlock className="settings-block-actions">
            <button type="button" disabled={!vault && !props.defaultVaultPath} onClick={props.onRereadVault}>
              {t("settings.reread")}
            </button>
            <button type="button" disabled={!desktop} onClick={props.onOpenVaultTrashFolder}>
              {t("settings.openTrashFolder")}
            </button>
          </SettingsBlock>
        </div>
      </details>
    </>
  );
}

function AboutTab({ lastError, ...props }: SettingsDialogProps & { lastError: LastError }) {
  const { t } = useTranslator();
  const { crash, note, setCrash, setNote } = lastError;
  const desktop = props.vault?.kind === "desktop";
  return (
    <>
      <header className="settings-about-header">
        <h3>{t("about.versionLine", { version: APP_VERSION })}</h3>
        <p>{t("about.copyright")}</p>
      </header>
      {crash ? (
        <SettingsGroup>
          <SettingsRow label={t("about.lastErrorLine", { error: `${crash.name}: ${crash.message}` })} tone="warning" descriptions={[note]} live>
            <button
              type="button"
              onClick={() =>
                void copyText(formatErrorReport(crash)).then((copied) => setNote(t(copied ? "about.reportCopied" : "common.clipboardFailed")))
              }
            >
              {t("about.copyReport")}
            </button>
            <button
              type="button"
              onClick={() => {
                clearLastCrash();
                setCrash(null);
                setNote("");
              }}
            >
              {t("schedule.clear")}
            </button>
          </SettingsRow>
        </SettingsGroup>
      ) : null}
      <SettingsGroup title={t("about.help")}>
        <SettingsRow label={t("about.welcomeTour")}>
          <button type="button" aria-label={t("settings.showWelcome")} onClick={props.onShowWelcomeGuide}>
            {t("about.show")}
          </button>
        </SettingsRow>
        <SettingsSwitch label={t("settings.showEmptyGuide")} checked={props.showEmptyGuide} onChange={props.onToggleEmptyGuide} />
        <SettingsRow label={t("notices.title")}>
          <button type="button" aria-label={t("about.viewNotices")} onClick={props.onOpenNotices}>
            {t("about.view")}
          </button>
        </SettingsRow>
        {desktop ? (
          <SettingsRow label={t("about.logFolder")}>
            <button type="button" aria-label={t("about.openLogs")} onClick={props.onOpenLogFolder}>
              {t("common.open")}
            </button>
          </SettingsRow>
        ) : null}
        {desktop ? (
          <SettingsRow label={t("about.privacyPolicy")}>
            <button type="button" aria-label={t("about.openPrivacyPolicy")} onClick={props.onOpenPrivacyPolicy}>
              {t("common.open")}
            </button>
          </SettingsRow>
        ) : null}
      </SettingsGroup>
      <details className="settings-group settings-disclosure">
        <summary>
          <h3>{t("settings.shortcuts")}</h3>
          <span>{t("settings.shortcutCount", { count: shortcutCatalog.length })}</span>
        </summary>
        <div className="settings-card">
          <dl className="settings-shortcut-grid">
            {shortcutCatalog.map((entry) => (
              <div key={entry.action}>
                <dt>
                  {entry.combos.map((combo, index) => (
                    <span key={combo}>
                      {index > 0 ? t("settings.shortcutOr") : null}
                      <kbd>{formatShortcut(combo, props.macDesktop)}</kbd>
                    </span>
                  ))}
                </dt>
                <dd>{t(entry.action)}</dd>
              </div>
            ))}
          </dl>
        </div>
      </details>
      {props.onQuit ? (
        <SettingsBlock className="settings-block-actions">
          <button type="button" onClick={props.onQuit}>
            {t("about.quit")}
          </button>
        </SettingsBlock>
      ) : null}
    </>
  );
}
