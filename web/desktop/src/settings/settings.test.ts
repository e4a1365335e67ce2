import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge/bridge";
import { FakeBridge } from "../bridge/fake-bridge";
import {
  DEFAULT_SETTINGS,
  isOnboardingDone,
  loadSettings,
  matrixDisplayName,
  matrixTitleFromId,
  memoryStorage,
  mergeMatrixProfiles,
  newMatrixProfile,
  normalizeMatrixProfiles,
  normalizeRecentPaths,
  normalizeSettings,
  readRecentVaultPaths,
  readShowEmptyGuide,
  readVaultPath,
  readWeekInReviewWeek,
  rememberVaultPath,
  removeMatrixProfile,
  renameMatrixProfile,
  resolveTheme,
  saveSettings,
  setWebStorage,
  SettingsStore,
  STORAGE_KEYS,
  STORAGE_PREFIX,
  textScale,
  upsertMatrixProfile,
  withMatrixProfile,
  withoutRecentPath,
  writeShowEmptyGuide,
  writeWeekInReviewWeek,
  matchVoiceLanguage,
} from ".";

let storage = memoryStorage();
beforeEach(() => {
  storage = memoryStorage();
  setWebStorage(storage);
});
afterEach(() => {
  setWebStorage(undefined);
  installBridge(undefined);
  vi.unstubAllGlobals();
});

describe("normalizeSettings", () => {
  it("gives every default for anything but an object", () => {
    for (const value of [null, 3, "x", [], [1, 2]]) {
      expect(normalizeSettings(value)).toEqual({ ...DEFAULT_SETTINGS });
    }
    expect(DEFAULT_SETTINGS.quickAddShortcut).toBe("ctrl+shift+n");
  });

  it.each<[string, Record<string, unknown>, Partial<Record<string, unknown>>]>([
    ["opacity below the range", { matrixOpacity: 0.5 }, { matrixOpacity: 0.7 }],
    ["opacity above the range", { matrixOpacity: 2 }, { matrixOpacity: 1 }],
    ["opacity as text", { matrixOpacity: "0.85" }, { matrixOpacity: 0.85 }],
    ["opacity text that is no number", { matrixOpacity: "lots" }, { matrixOpacity: 0.97 }],
    ["opacity null", { matrixOpacity: null }, { matrixOpacity: 0.7 }],
    ["opacity under the old key", { matrix_opacity: 0.8 }, { matrixOpacity: 0.8 }],
    ["theme in the wrong case", { theme: "Dark" }, { theme: "system" }],
    ["theme high contrast", { theme: "high_contrast" }, { theme: "high_contrast" }],
    ["language unknown", { language: "de" }, { language: "system" }],
    ["text size under the old key", { text_size: "larger" }, { textSize: "larger" }],
    ["camel key null takes the old key", { confirmBeforeDelete: null, confirm_before_delete: 0 }, { confirmBeforeDelete: false }],
    ["booleans by truthiness", { autoBackup: "", showAiFeedback: 0, autoStart: "yes" }, { autoBackup: false, showAiFeedback: false, autoStart: true }],
    ["retired local model", { localModel: "  qwen/qwen3-8b " }, { localModel: "google/gemma-4-26b-a4b" }],
    ["empty local model", { localModel: "" }, { localModel: "google/gemma-4-26b-a4b" }],
    ["local base url trimmed", { local_base_url: " http://127.0.0.1:9/v1 " }, { localBaseUrl: "http://127.0.0.1:9/v1" }],
    ["runtime mode unknown", { localRuntimeMode: "auto" }, { localRuntimeMode: "lmstudio" }],
    ["provider unknown", { aiProvider: "other" }, { aiProvider: "none", aiIntroSeen: false }],
    ["intro seen by provider", { aiProvider: "local" }, { aiIntroSeen: true }],
    ["intro seen by old provider key", { ai_provider: "groq" }, { aiProvider: "groq", aiIntroSeen: true }],
    ["intro given", { aiProvider: "local", aiIntroSeen: false }, { aiIntroSeen: false }],
    ["onboarding done without version", { onboardingCompleted: true }, { onboardingVersion: 1 }],
    ["onboarding version 0", { onboardingCompleted: true, onboardingVersion: 0 }, { onboardingVersion: 0 }],
    ["onboarding version fraction", { onboardingVersion: 1.5 }, { onboardingVersion: 0 }],
    ["shortcut of another platform", { quickAddShortcut: "ctrl+alt+n" }, { quickAddShortcut: "ctrl+shift+n" }],
    ["shortcut of this platform", { quick_add_shortcut: "ctrl+shift+f9" }, { quickAddShortcut: "ctrl+shift+f9" }],
    ["voice language listed", { voice_language: "de-DE" }, { voiceLanguage: "de-DE" }],
    ["voice language not listed", { voiceLanguage: "xx" }, { voiceLanguage: "en-US" }],
    ["active matrix normalised", { activeMatrixId: "Side Project", matrixProfiles: [{ id: "side-project", name: "S" }] }, { activeMatrixId: "side-project" }],
    ["active matrix unknown", { activeMatrixId: "nope" }, { activeMatrixId: "general" }],
  ])("%s", (_name, stored, expected) => {
    expect(normalizeSettings(stored)).toMatchObject(expected);
  });

  it("reads a Mac's chord inside the shell on a Mac", () => {
    installBridge(new FakeBridge());
    vi.stubGlobal("navigator", { platform: "MacIntel", userAgent: "", languages: [] });
    expect(normalizeSettings({ quickAddShortcut: "ctrl+shift+f9" }).quickAddShortcut).toBe("ctrl+alt+space");
  });

  it("tells when onboarding is done", () => {
    expect(isOnboardingDone({ onboardingCompleted: true })).toBe(true);
    expect(isOnboardingDone({ onboardingCompleted: true, onboardingVersion: 0 })).toBe(false);
    expect(isOnboardingDone({})).toBe(false);
  });

  it("scales text sizes", () => {
    expect([textScale("default"), textScale("large"), textScale("larger"), textScale("largest"), textScale("huge")]).toEqual([
      1, 1.15, 1.3, 1.5, 1,
    ]);
    expect(resolveTheme("system", true)).toBe("dark");
    expect(resolveTheme("system", false)).toBe("light");
    expect(resolveTheme("high_contrast", true)).toBe("high_contrast");
  });
});

describe("stored settings", () => {
  it("keeps every key under the one prefix", () => {
    expect(STORAGE_PREFIX).toBe("priomark-ai-next.");
    for (const key of Object.values(STORAGE_KEYS)) expect(key.startsWith(STORAGE_PREFIX)).toBe(true);
  });

  it("saves compact JSON in field order and loads it back", () => {
    saveSettings({ theme: "dark", matrixOpacity: 0.8 });
    const text = storage.data.get(STORAGE_KEYS.appSettings)!;
    expect(text.startsWith('{"theme":"dark","language":"system","textSize":"default","matrixOpacity":0.8,')).toBe(true);
    expect(text).not.toMatch(/\s/);
    expect(loadSettings()).toMatchObject({ theme: "dark", matrixOpacity: 0.8 });
  });

  it("falls back to defaults for text that is not a JSON object", () => {
    vi.stubGlobal("navigator", { language: "de-AT", languages: ["de-AT"] });
    for (const text of ["{broken", "[1]", '"x"']) {
      storage.data.set(STORAGE_KEYS.appSettings, text);
      expect(loadSettings()).toEqual({ ...DEFAULT_SETTINGS, voiceLanguage: "de-DE" });
    }
  });

  it("works on with defaults when storage throws", () => {
    setWebStorage(memoryStorage({}, true));
    vi.stubGlobal("navigator", { language: "fr-CA", languages: [] });
    expect(loadSettings()).toEqual({ ...DEFAULT_SETTINGS, voiceLanguage: "fr-FR" });
    expect(() => saveSettings({ theme: "dark" })).not.toThrow();
    expect(readShowEmptyGuide()).toBe(true);
    expect(readWeekInReviewWeek()).toBe("");
    expect(readVaultPath()).toBe("");
    expect(readRecentVaultPaths()).toEqual([]);
    expect(() => rememberVaultPath("/v")).not.toThrow();
    const store = new SettingsStore();
    store.updateAppSettings({ theme: "light" });
    expect(store.appSettings.theme).toBe("light");
  });

  it("keeps the small keys", () => {
    storage.data.set(STORAGE_KEYS.showEmptyGuide, "no");
    expect(readShowEmptyGuide()).toBe(true);
    writeShowEmptyGuide(false);
    expect(readShowEmptyGuide()).toBe(false);
    writeWeekInReviewWeek("2025-W07");
    expect(readWeekInReviewWeek()).toBe("2025-W07");
    writeWeekInReviewWeek(null);
    expect(readWeekInReviewWeek()).toBe("");
  });

  it("matches voice languages", () => {
    expect(["de-AT", "en-IN", "EN_gb", "pt", "xx", ""].map(matchVoiceLanguage)).toEqual([
      "de-DE", "en-US", "en-GB", "pt-BR", "", "",
    ]);
  });
});

describe("settings holder", () => {
  it("normalises, stores and publishes each update at once", () => {
    const store = new SettingsStore();
    const seen: string[] = [];
    store.subscribe(() => seen.push(store.appSettings.theme));
    store.updateAppSettings({ theme: "dark" });
    store.updateAppSettings((current) => ({ ...current, theme: "Bad" as never }));
    expect(seen).toEqual(["dark", "system"]);
    expect(JSON.parse(storage.data.get(STORAGE_KEYS.appSettings)!).theme).toBe("system");
  });

  it("neither stores nor publishes an update that changes nothing, nor anything after disposal", () => {
    const store = new SettingsStore();
    store.updateAppSettings({ matrixProfiles: [newMatrixProfile("Work", "custom", [])] });
    const stored = storage.data.get(STORAGE_KEYS.appSettings);
    storage.data.delete(STORAGE_KEYS.appSettings);
    const listener = vi.fn();
    store.subscribe(listener);
    store.updateAppSettings((current) => current);
    store.updateAppSettings(7 as never);
    // The same list again, as each opening of the folder hands it over, and a copy.
    store.updateAppSettings({ matrixProfiles: JSON.parse(stored!).matrixProfiles });
    store.updateAppSettings((current) => ({ ...current, theme: "Bad" as never }));
    expect(listener).not.toHaveBeenCalled();
    expect(storage.data.has(STORAGE_KEYS.appSettings)).toBe(false);
    store.updateAppSettings({ theme: "dark" });
    expect(listener).toHaveBeenCalledTimes(1);
    store.dispose();
    store.updateAppSettings({ theme: "light" });
    store.updateShowEmptyGuide(false);
    expect(store.appSettings.theme).toBe("dark");
    expect(store.showEmptyGuide).toBe(true);
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("matrix profiles", () => {
  it("normalises the stored list", () => {
    const name50 = "x".repeat(50);
    expect(
      normalizeMatrixProfiles([
        { id: "work", name: "Job", template: "School" },
        { id: "Work", name: "Second" },
        { name: "Work Stuff", type: "project" },
        { id: "general", label: "Home" },
        { id: "long", name: name50 },
        "not an entry",
      ]),
    ).toEqual([
      { id: "general", name: "Home", template: "general", createdAt: "" },
      { id: "work", name: "Job", template: "school", createdAt: "" },
      { id: "work-stuff", name: "Work Stuff", template: "custom", createdAt: "" },
      { id: "long", name: "x".repeat(40), template: "custom", createdAt: "" },
    ]);
  });

  it("cuts names at a code-point boundary", () => {
    const name = `${"a".repeat(39)}😀`;
    expect(normalizeMatrixProfiles([{ id: "m", name }])[1].name).toBe("a".repeat(39));
  });

  it("shows General and the matrices tasks name", () => {
    expect(mergeMatrixProfiles([{ id: "school", name: "" }], [{ matrixId: "work" }, { matrixId: "Side Project" }]).map((p) => [p.id, p.name])).toEqual([
      ["general", "General"],
      ["school", "School"],
      ["work", "Work"],
      ["side-project", "Side Project"],
    ]);
    expect(withMatrixProfile([], { id: "q_2", name: " " })).toContainEqual({ id: "q_2", name: "Q 2", template: "custom", createdAt: "" });
    expect(matrixTitleFromId("")).toBe("General");
    expect(matrixTitleFromId("--")).toBe("Matrix");
  });

  it("makes new profiles with unique ids", () => {
    const now = new Date("2024-05-01T09:30:00.000Z");
    const existing = [{ id: "general" }, { id: "school" }];
    expect(newMatrixProfile("My School", "school", existing, now)).toEqual({
      id: "school-2", name: "My School", template: "school", createdAt: "2024-05-01T09:30:00.000Z",
    });
    expect(newMatrixProfile("S", "school", [...existing, { id: "school-2" }], now).id).toBe("school-3");
    expect(newMatrixProfile("Äpfel & Birnen", "custom", existing, now).id).toBe("apfel-birnen");
    expect(newMatrixProfile("!!!", "custom", existing, now).id).toBe("matrix");
    expect(newMatrixProfile("", "odd", existing, now)).toMatchObject({ id: "matrix", name: "Matrix", template: "custom" });
    const long = "a".repeat(48);
    const numbered = newMatrixProfile(long, "custom", [{ id: long }], now).id;
    expect(numbered).toBe(`${"a".repeat(46)}-2`);
  });

  it("renames, removes and upserts without touching the input", () => {
    const list = Object.freeze([{ id: "general", name: "General" }, { id: "work", name: "Work" }]);
    expect(renameMatrixProfile(list, "work", "   ")).toEqual(list);
    expect(renameMatrixProfile(list, "work", " Job ")[1].name).toBe("Job");
    expect(removeMatrixProfile(list, "general")).toEqual(list);
    expect(removeMatrixProfile(list, "work")).toEqual([list[0]]);
    expect(upsertMatrixProfile(list, { id: "work", name: "W" })[1]).toEqual({ id: "work", name: "W" });
    expect(upsertMatrixProfile("x", { id: "a", name: "A" })).toEqual([{ id: "a", name: "A" }]);
    expect(matrixDisplayName({ id: "general", name: "General" }, "General (catalog)")).toBe("General (catalog)");
    expect(matrixDisplayName({ id: "general", name: "Home" }, "General (catalog)")).toBe("Home");
  });
});

describe("recent vault paths", () => {
  it("keeps five distinct paths, exact spelling", () => {
    expect(normalizeRecentPaths(["/A/B", "/a/b", "/A/B", " ", "/c"])).toEqual(["/A/B", "/a/b", "/c"]);
    expect(normalizeRecentPaths(["1", "2", "3", "4", "5", "6", "7"])).toEqual(["1", "2", "3", "4", "5"]);
    expect(normalizeRecentPaths("x")).toEqual([]);
    expect(withoutRecentPath(["/a", "/A"], " /a ")).toEqual(["/A"]);
  });

  it("remembers the last path first without a second entry", () => {
    rememberVaultPath("/a");
    rememberVaultPath("/c");
    expect(rememberVaultPath("/a")).toEqual(["/a", "/c"]);
    expect(readVaultPath()).toBe("/a");
    storage.data.set(STORAGE_KEYS.recentVaultPaths, "not json");
    expect(readRecentVaultPaths()).toEqual(["/a"]);
  });
});
