// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge/bridge";
import { saveLastCrash } from "../crash/report";
import { DEFAULT_SETTINGS, memoryStorage, setWebStorage, type AppSettings } from "../settings";
import { SettingsDialog, type SettingsDialogProps } from "./SettingsDialog";

afterEach(() => {
  setWebStorage(undefined);
  installBridge(undefined);
});

const GENERAL = { id: "general", name: "General", template: "eisenhower" } as never;
const WORK = { id: "work", name: "Work", template: "eisenhower" } as never;
const HOME = { id: "home", name: "Home", template: "eisenhower" } as never;

function props(overrides: Partial<SettingsDialogProps> = {}, settings: Partial<AppSettings> = {}): SettingsDialogProps {
  const noop = () => {};
  return {
    vault: { kind: "desktop", path: "/home/user/Tasks" },
    vaultDescription: "",
    showEmptyGuide: true,
    appSettings: { ...DEFAULT_SETTINGS, ...settings },
    startupState: { supported: true, enabled: false, message: "" },
    startupBusy: false,
    storageStatus: "",
    defaultVaultPath: "/home/user/Documents/Priomark AI Dedu",
    recentVaultPaths: [],
    quickAddShortcut: { supported: false, registered: false, choice: "ctrl+shift+n", accelerator: "", message: "" },
    matrixProfiles: [GENERAL, WORK, HOME],
    matrixTaskCounts: { work: 3 },
    autoBackup: { latest: "", problem: "" },
    macDesktop: false,
    accountTab: <p>account panel</p>,
    onRenameMatrix: vi.fn(),
    onDeleteMatrix: vi.fn(async () => true),
    onToggleEmptyGuide: noop,
    onUpdateAppSettings: vi.fn(),
    onToggleStartup: noop,
    onConnectVault: noop,
    onOpenVaultFolder: noop,
    onOpenVaultTrashFolder: noop,
    onBackupVault: noop,
    onRereadVault: noop,
    onUseDefaultVault: noop,
    onConnectRecentVault: noop,
    onShowWelcomeGuide: noop,
    onExportTasks: noop,
    onOpenTrash: noop,
    onOpenConflicts: noop,
    onOpenAutoBackups: noop,
    onOpenNotices: noop,
    onOpenLogFolder: noop,
    onOpenPrivacyPolicy: noop,
    onClose: noop,
    ...overrides,
  };
}

const selectedTab = () => screen.getByRole("tab", { selected: true });

describe("SettingsDialog", { timeout: 20_000 }, () => {
  it.each([
    ["billing", "Account"],
    ["nowhere", "General"],
    [undefined, "General"],
  ])("opens on the tab %s as %s", (initialTab, label) => {
    render(<SettingsDialog {...props({ initialTab })} />);
    expect(selectedTab().textContent).toBe(label);
  });

  it("moves between tabs with the arrow keys, wrapping, and the focus follows", () => {
    render(<SettingsDialog {...props()} />);
    const list = screen.getByRole("tablist");
    fireEvent.keyDown(list, { key: "ArrowUp" });
    expect(selectedTab().textContent).toBe("About");
    expect(document.activeElement).toBe(selectedTab());
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(selectedTab().textContent).toBe("General");
    fireEvent.keyDown(list, { key: "End" });
    expect(selectedTab().textContent).toBe("About");
    expect(selectedTab().tabIndex).toBe(0);
  });

  it("rounds the opacity and stops the buttons at 70 and 100 percent", () => {
    const onUpdateAppSettings = vi.fn();
    const { rerender } = render(<SettingsDialog {...props({ initialTab: "appearance", onUpdateAppSettings }, { matrixOpacity: 0.705 })} />);
    expect(document.querySelector(".settings-range-value")?.textContent).toBe("71%");
    fireEvent.click(screen.getByRole("button", { name: "Decrease window opacity" }));
    expect(onUpdateAppSettings).toHaveBeenLastCalledWith({ matrixOpacity: 0.7 });
    rerender(<SettingsDialog {...props({ initialTab: "appearance", onUpdateAppSettings }, { matrixOpacity: 0.7 })} />);
    expect((screen.getByRole("button", { name: "Decrease window opacity" }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<SettingsDialog {...props({ initialTab: "appearance", onUpdateAppSettings }, { matrixOpacity: 1 })} />);
    expect((screen.getByRole("button", { name: "Increase window opacity" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the shell's warning when the Quick Add chord is taken, else the hint", () => {
    const taken = { supported: true, registered: false, choice: "ctrl+shift+n", accelerator: "Ctrl+Shift+N", message: "Another app uses this shortcut." };
    const { rerender } = render(<SettingsDialog {...props({ quickAddShortcut: taken })} />);
    expect(screen.getByText("Another app uses this shortcut.").className).toContain("is-warning");
    rerender(<SettingsDialog {...props({ quickAddShortcut: { ...taken, registered: true } })} />);
    expect(screen.getByText("Opens Quick Add from any app. Ctrl+Shift+N is also New Folder in your file manager.").className).not.toContain("is-warning");
  });

  it("shows the chord the desktop granted when it differs from the one chosen", () => {
    const granted = { supported: true, registered: true, choice: "ctrl+shift+f9", accelerator: "Ctrl+Alt+Q", message: "Ctrl+Alt+Q opens Quick Add from any app." };
    const { rerender } = render(<SettingsDialog {...props({ quickAddShortcut: granted }, { quickAddShortcut: "ctrl+shift+f9" })} />);
    expect(screen.getByText("Ctrl+Alt+Q opens Quick Add from any app.").className).not.toContain("is-warning");
    rerender(<SettingsDialog {...props({ quickAddShortcut: { ...granted, accelerator: "Ctrl+Shift+F9" } }, { quickAddShortcut: "ctrl+shift+f9" })} />);
    expect(screen.queryByText("Ctrl+Alt+Q opens Quick Add from any app.")).toBeNull();
    expect(screen.getByText("Opens Quick Add from any app.").className).not.toContain("is-warning");
  });

  it("says why the tray icon is missing only when the shell reports no tray", async () => {
    const why = "No tray host is running on this desktop.";
    for (const shown of [false, true]) {
      const asked: string[] = [];
      installBridge({
        invoke: async (cmd: string) => {
          asked.push(cmd);
          return cmd === "app_tray_state" ? { shown, message: shown ? "" : why } : null;
        },
        listen: async () => async () => undefined,
      });
      const { unmount } = render(<SettingsDialog {...props()} />);
      await vi.waitFor(() => expect(asked).toContain("app_tray_state"));
      if (shown) {
        await act(async () => undefined);
        expect(screen.queryByText("Tray icon")).toBeNull();
      } else {
        expect((await screen.findByText(why)).className).toContain("is-warning");
        expect(screen.getByText("Tray icon").className).toContain("settings-row-label");
      }
      unmount();
    }
  });

  it("asks for a name when renaming to blanks, and leaves the form on Escape", () => {
    const onRenameMatrix = vi.fn();
    render(<SettingsDialog {...props({ initialTab: "matrices", onRenameMatrix })} />);
    fireEvent.click(screen.getByRole("button", { name: "Rename Work" }));
    const field = screen.getByRole("textbox", { name: "New name for Work" });
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByRole("alert").textContent).toBe("A matrix needs a name.");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(onRenameMatrix).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Rename Home" }));
    fireEvent.change(screen.getByRole("textbox"), { target: { value: " House " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onRenameMatrix).toHaveBeenCalledWith("home", "House");
  });

  it("deletes a matrix into the first other one, and keeps the form when the move failed", async () => {
    const onDeleteMatrix = vi.fn(async () => false);
    render(<SettingsDialog {...props({ initialTab: "matrices", onDeleteMatrix })} />);
    expect(screen.queryByRole("button", { name: "Delete General" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Delete Home" }));
    expect(within(screen.getByRole("group", { name: "Delete Home" })).queryAllByText("Home has no tasks.")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete Work" }));
    const group = screen.getByRole("group", { name: "Delete Work" });
    expect(within(group).queryAllByText("Move its 3 tasks to")).toHaveLength(1);
    expect(within(group).getByRole("button", { name: "Move tasks to" }).textContent).toContain("General");
    await act(async () => fireEvent.click(within(group).getByRole("button", { name: "Delete Work" })));
    expect(onDeleteMatrix).toHaveBeenCalledWith("work", "general");
    expect(screen.getByRole("alert").textContent).toBe("The matrix was not deleted because its tasks could not be moved. Nothing was changed.");
    expect(screen.queryAllByRole("group", { name: "Delete Work" })).toHaveLength(1);
  });

  it("without a vault offers choosing a folder and disables what needs one", () => {
    render(<SettingsDialog {...props({ initialTab: "folder", vault: null })} />);
    expect(screen.queryAllByText("No folder chosen yet. Tasks are not saved until you choose one.")).toHaveLength(1);
    expect((screen.getByRole("button", { name: "Show in file manager" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Choose folder" }).className).toContain("primary");
    expect((screen.getByRole("button", { name: "Open trash" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Open conflict copies" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Show backups" })).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "About" }));
    expect(screen.queryByRole("button", { name: "Open log folder" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Open privacy policy" })).toBeNull();
  });

  it.each([
    [true, { latest: "", problem: "The automatic backup did not run: Disk full" }, "The automatic backup did not run: Disk full"],
    [false, { latest: "", problem: "The automatic backup did not run: Disk full" }, "Keeps the last 7 backups."],
    [true, { latest: "", problem: "" }, "No backup yet"],
    [true, { latest: "2024-01-05", problem: "" }, /^Last backup: .*January.*2024$/],
  ])("describes the daily backup (on %s)", (autoBackup, state, line) => {
    render(<SettingsDialog {...props({ initialTab: "folder", autoBackup: state }, { autoBackup })} />);
    expect(screen.queryAllByText(line)).toHaveLength(1);
  });

  it("shows the last error with copy and clear, and lists the shortcuts", async () => {
    const storage = Object.assign(memoryStorage(), {
      removeItem(this: ReturnType<typeof memoryStorage>, key: string) {
        this.data.delete(key);
      },
    });
    setWebStorage(storage);
    saveLastCrash({ message: "boom at C:\\Users\\me\\x.md", at: "2024-05-10T08:00:00.000Z", name: "TypeError" });
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<SettingsDialog {...props({ initialTab: "about" })} />);
    expect(screen.queryAllByText("Last error: TypeError: boom at <path>")).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy error report" })));
    expect(String(writeText.mock.calls[0][0])).toContain("Priomark AI error report");
    expect(screen.queryAllByText("Error report copied. It carries no task text or vault path.")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(screen.queryByText(/Last error/)).toBeNull();
    expect(storage.data.size).toBe(0);
    expect(screen.queryAllByText("10 shortcuts")).toHaveLength(1);
    expect(screen.getByText("Redo an undone change").previousElementSibling?.textContent).toBe("Ctrl+Y or Ctrl+Shift+Z");
  });

  it("reads the last error once per opening and keeps its note across tabs", async () => {
    setWebStorage(memoryStorage());
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    // A failure while the dialog is open waits for the next opening.
    const first = render(<SettingsDialog {...props()} />);
    saveLastCrash({ message: "late", at: "2024-05-10T08:00:00.000Z", name: "Error" });
    fireEvent.click(screen.getByRole("tab", { name: "About" }));
    expect(screen.queryByText(/Last error/)).toBeNull();
    first.unmount();
    render(<SettingsDialog {...props({ initialTab: "about" })} />);
    expect(screen.queryAllByText("Last error: Error: late")).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy error report" })));
    fireEvent.click(screen.getByRole("tab", { name: "General" }));
    fireEvent.click(screen.getByRole("tab", { name: "About" }));
    expect(screen.queryAllByText("Error report copied. It carries no task text or vault path.")).toHaveLength(1);
  });
});
