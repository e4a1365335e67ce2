import { CATALOGS, MESSAGES, isPluralForms, type CatalogEntry } from "./catalog";

// Keys per namespace, in catalog order. The three Linux wordings (a hint and a button of
// the settings, the trash dialog's introduction), the account texts below and the sentence
// for a task file left with merge-conflict markers are the additions to the product's 730
// keys.
const NAMESPACES: ReadonlyArray<[string, number]> = [
  ["settings", 70],
  ["deleteTask", 6],
  ["common", 22],
  ["field", 10],
  ["history", 10],
  ["priority", 3],
  ["quadrant", 8],
  ["addTask", 2],
  ["addMatrix", 10],
  ["quickAdd", 6],
  ["tags", 7],
  ["trash", 14],
  ["conflicts", 21],
  ["notices", 4],
  ["schedule", 11],
  ["recurrence", 4],
  ["aiReview", 20],
  ["crash", 13],
  ["window", 10],
  ["errors", 3],
  ["matrix", 11],
  ["task", 13],
  ["weekReview", 11],
  ["list", 10],
  ["emptyGuide", 5],
  ["ai", 34],
  ["aiIntro", 8],
  ["day", 6],
  ["vault", 33],
  ["view", 5],
  ["announce", 13],
  ["update", 6],
  ["reminder", 22],
  ["completion", 1],
  ["menu", 12],
  ["search", 3],
  ["voice", 51],
  ["aiSetup", 18],
  ["about", 16],
  ["aiSettings", 46],
  ["billing", 17],
  ["welcome", 53],
  ["matrixSettings", 10],
  ["startup", 3],
  ["tray", 4],
  ["export", 2],
  ["localSetup", 20],
  ["aiKeys", 15],
  ["shortcuts", 13],
  ["vaultMessage", 26],
];

const PLURAL_KEYS = [
  "settings.shortcutCount",
  "history.undidMany",
  "history.redidMany",
  "aiReview.drafted",
  "aiReview.unsortedHint",
  "aiReview.addCount",
  "matrix.taskCount",
  "vault.backedUp",
  "vault.exported",
  "announce.addedCount",
  "reminder.foundReady",
  "reminder.moreDue",
  "billing.devices",
  "welcome.addExample",
  "welcome.exampleAdded",
  "matrixSettings.moveTasksTo",
];

const LINUX_KEYS = ["settings.quickAddHintLinux", "settings.trayIcon", "settings.showInFileManager", "trash.introLinux"];

// What the hosted account screens say when its status is unknown, and the tour's note on a
// build without it.
const ACCOUNT_KEYS = [
  "aiSettings.proUnknown",
  "billing.statusUnknown",
  "billing.lastKnownSignedInAs",
  "billing.lastKnownSignedIn",
  "billing.lastKnownSignedOut",
  "welcome.proMissing",
];

// The sentence for a task file left with merge-conflict markers.
const MERGE_KEYS = ["vaultMessage.conflictMarkers"];

const entries = Object.entries(MESSAGES) as Array<[string, CatalogEntry]>;
const texts = entries.flatMap(([key, entry]) =>
  isPluralForms(entry) ? [[key, entry.one] as const, [key, entry.other] as const] : [[key, entry] as const],
);

describe("message catalog", () => {
  it("has 730 keys plus the Linux wordings and the account and merge additions, in 50 namespaces in catalog order", () => {
    expect(entries).toHaveLength(730 + LINUX_KEYS.length + ACCOUNT_KEYS.length + MERGE_KEYS.length);
    for (const key of [...ACCOUNT_KEYS, ...MERGE_KEYS]) expect(MESSAGES).toHaveProperty([key]);
    const order: string[] = [];
    const counts = new Map<string, number>();
    for (const [key] of entries) {
      const namespace = key.slice(0, key.indexOf("."));
      if (order.at(-1) !== namespace) order.push(namespace);
      counts.set(namespace, (counts.get(namespace) ?? 0) + 1);
    }
    expect(order).toEqual(NAMESPACES.map(([name]) => name));
    expect([...counts]).toEqual(NAMESPACES);
  });

  it("names every key namespace.name", () => {
    for (const [key] of entries) expect(key).toMatch(/^[a-z][A-Za-z]*\.[A-Za-z0-9]+(\.[A-Za-z0-9]+)?$/);
  });

  it("gives exactly the plural keys both forms", () => {
    const plural = entries.filter(([, entry]) => isPluralForms(entry)).map(([key]) => key);
    expect(plural.sort()).toEqual([...PLURAL_KEYS].sort());
    for (const key of PLURAL_KEYS) {
      const entry = MESSAGES[key as keyof typeof MESSAGES];
      expect(isPluralForms(entry) && entry.one !== "" && entry.other !== "").toBe(true);
    }
  });

  it("has no empty text and only well-formed placeholders", () => {
    for (const [key, text] of texts) {
      expect(text, key).not.toBe("");
      const withoutPlaceholders = text.replace(/\{[A-Za-z0-9_]+\}/g, "");
      expect(withoutPlaceholders, key).not.toMatch(/[{}]/);
    }
  });

  it("keeps texts as written: typographic quotes, dashes, three full stops, backticks", () => {
    expect(MESSAGES["history.undidOne"]).toBe("Undid the change to “{title}”.");
    expect(MESSAGES["completion.repeatsNext"]).toBe("Repeats — next {date}");
    expect(MESSAGES["menu.moveQuadrantItem"]).toBe("Q{quadrant} · {action}");
    expect(MESSAGES["vault.broadFolder"]).toBe('"{path}" looks like a broad system folder.');
    expect(MESSAGES["aiKeys.prefixOr"]).toBe(" or ");
    expect(MESSAGES["common.adding"]).toBe("Adding...");
    expect(MESSAGES["localSetup.installedMissing"]).toContain("sets up the `lms` command");
  });

  it("says next in English wherever the working name stood", () => {
    expect(MESSAGES["day.next7Days"]).toBe("Next 7 days");
    expect(MESSAGES["reminder.nextAt"]).toBe("Next reminder: {nextReminderTitle} at {reminderDateTime}.");
    expect(MESSAGES["welcome.next"]).toBe("Next");
    for (const [key, text] of texts) {
      expect(key).not.toMatch(/dedu/i);
      expect(text).not.toMatch(/dedu/i);
    }
  });

  it("words the file-manager texts for Linux", () => {
    expect(MESSAGES["trash.introLinux"]).toBe(
      "Deleted tasks stay in the trash folder inside your task folder until you empty it in your file manager.",
    );
    expect(MESSAGES["settings.showInFileManager"]).toBe("Show in file manager");
    expect(MESSAGES["settings.quickAddHintLinux"]).toBe("Ctrl+Shift+N is also New Folder in your file manager.");
    for (const key of LINUX_KEYS) {
      expect(MESSAGES[key as keyof typeof MESSAGES]).not.toMatch(/Finder|File Explorer/);
    }
  });

  it("is read-only and offered for English", () => {
    expect(Object.isFrozen(MESSAGES)).toBe(true);
    expect(CATALOGS.en).toBe(MESSAGES);
  });
});
