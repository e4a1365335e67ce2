import {
  DEFAULT_TRANSLATOR,
  createTranslator,
  currentLocale,
  fillPlaceholders,
  preferredLanguages,
  resolveLanguage,
  resolveLocale,
  setCurrentTranslator,
  translate,
} from "./translate";

const { t } = DEFAULT_TRANSLATOR;

describe("fillPlaceholders", () => {
  it.each([
    ["{a} and {a}", { a: "x" }, "x and x"],
    ["{n} items", { n: 0 }, "0 items"],
    ["{flag}", { flag: false }, "false"],
    ["{missing} stays", { other: 1 }, "{missing} stays"],
    ["[{none}]", { none: undefined }, "[]"],
    ["[{none}]", { none: null }, "[]"],
    ["no params {x}", undefined, "no params {x}"],
    ["{constructor} {toString}", {}, "{constructor} {toString}"],
    ["{ not a placeholder }", { " not a placeholder ": 1 }, "{ not a placeholder }"],
  ])("fills %s", (template, params, result) => {
    expect(fillPlaceholders(template, params)).toBe(result);
  });

  it("fills in one pass, so filled values are shown as written", () => {
    expect(fillPlaceholders("Deleted “{title}”. {shortcut}", { title: "{shortcut} $& $1 $$", shortcut: "Ctrl+Z" })).toBe(
      "Deleted “{shortcut} $& $1 $$”. Ctrl+Z",
    );
  });
});

describe("translator", () => {
  it("returns an unknown key itself, also for names of Object's members", () => {
    expect(t("no.such.key")).toBe("no.such.key");
    expect(t("constructor")).toBe("constructor");
    expect(t("__proto__")).toBe("__proto__");
  });

  it.each([
    [{ count: 1 }, "1 task"],
    [{ count: 0 }, "0 tasks"],
    [{ count: 2 }, "2 tasks"],
    [{ count: "1" }, "1 task"],
    [undefined, "{count} tasks"],
  ])("chooses the plural form of matrix.taskCount for %o", (params, text) => {
    expect(t("matrix.taskCount", params)).toBe(text);
  });

  it("fills texts and leaves placeholders without values", () => {
    expect(t("settings.copied")).toBe("Copied {value}");
    expect(t("announce.deleted", { title: "Call Mom", shortcut: "Ctrl+Z" })).toBe(
      "Deleted “Call Mom”. Ctrl+Z brings it back.",
    );
    expect(t("billing.devices", { count: 1 })).toBe("One signed-in computer. Pro allows three.");
    expect(t("reminder.nextAt", { nextReminderTitle: "Pay rent", reminderDateTime: "May 1, 9:00 AM" })).toBe(
      "Next reminder: Pay rent at May 1, 9:00 AM.",
    );
  });

  it("is read-only and survives a malformed locale", () => {
    const odd = createTranslator("en", "not a locale!");
    expect(odd.t("matrix.taskCount", { count: 1 })).toBe("1 task");
    expect(Object.isFrozen(odd)).toBe(true);
  });

  it("routes translate and currentLocale through the current translator", () => {
    try {
      setCurrentTranslator(createTranslator("en", "en-GB"));
      expect(currentLocale()).toBe("en-GB");
      expect(translate("common.cancel")).toBe("Cancel");
    } finally {
      setCurrentTranslator(DEFAULT_TRANSLATOR);
    }
    expect(currentLocale()).toBe("en-US");
  });
});

describe("language and locale", () => {
  it.each([
    ["system", ["de-DE", "en-GB"], "en", "en-GB"],
    ["system", ["de-DE"], "en", "en-US"],
    ["en", ["en-AU"], "en", "en-AU"],
    ["fr", [], "en", "en-US"],
    ["system", ["EN-ca"], "en", "EN-ca"],
    ["system", ["en_US", "en-NZ"], "en", "en-NZ"],
  ])("setting %s with %o gives %s / %s", (setting, tags, language, locale) => {
    const resolved = resolveLanguage(setting, tags);
    expect(resolved).toBe(language);
    expect(resolveLocale(resolved, tags)).toBe(locale);
  });

  it.each([
    [undefined, []],
    [{ languages: ["en-GB", "", "de"], language: "fr" }, ["en-GB", "de"]],
    [{ languages: [], language: "fr-FR" }, ["fr-FR"]],
    [{ language: "" }, []],
  ])("reads the preferred languages of %o", (nav, tags) => {
    expect(preferredLanguages(nav)).toEqual(tags);
  });
});
