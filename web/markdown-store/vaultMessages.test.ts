import {
  VAULT_MESSAGES,
  VaultMessageError,
  formatVaultMessage,
  isConflictMessage,
  localizeVaultMessage,
  parseVaultMessage,
  rootNotChosenPath,
} from "./vaultMessages";
import { MESSAGES } from "../i18n/catalog";

const NOT_PLAIN =
  "The app does not have your permission to use the task folder at /home/u/./Tasks, because the path is not written plainly. Nothing in it was changed. Choose the folder again to let the app open it.";

describe("vault messages", () => {
  it("has every template in the catalog under its code", () => {
    for (const { code, template } of VAULT_MESSAGES) {
      expect((MESSAGES as Record<string, unknown>)[`vaultMessage.${code}`]).toBe(template);
    }
  });

  it.each([
    [
      "Tasks/active/a.md: Task file is missing YAML frontmatter.",
      { code: "missingFrontmatter", params: {}, path: "Tasks/active/a.md" },
    ],
    ["Not a task file: Notes/x.md", { code: "notTaskFile", params: { path: "Notes/x.md" } }],
    [
      "Could not restore Tasks/active/b.md: Tasks/active/b.md: Task file has unterminated YAML frontmatter. The other tasks were restored.",
      {
        code: "restoreFailed",
        params: { identity: "Tasks/active/b.md", detail: "Tasks/active/b.md: Task file has unterminated YAML frontmatter." },
      },
    ],
    ["a: b: Task file is missing a frontmatter id.", { code: "missingId", params: {}, path: "a" }],
    ['"Call: Mom" was deleted outside the app, so this change was not saved.', { code: "deletedElsewhere", params: { title: "Call: Mom" } }],
    ["Task file is larger than 1 MB, so the app leaves it unchanged.", { code: "tooLarge", params: { limit: "1 MB" } }],
    ["Task frontmatter nests deeper than 32 levels.", { code: "tooDeep", params: { limit: "32" } }],
    ["Only Markdown task files can be opened. ", null],
    ["Only Markdown task files can be opened..", null],
    ["permission denied (os error 13)", null],
    ["", null],
  ])("parses %j", (text, parsed) => {
    expect(parseVaultMessage(text)).toEqual(parsed);
  });

  it("recognises both wordings of the folder-permission refusal and offers the path alone", () => {
    const plain = formatVaultMessage("rootNotChosen", { path: "/home/u/Tasks" });
    expect(rootNotChosenPath(plain)).toBe("/home/u/Tasks");
    expect(parseVaultMessage(NOT_PLAIN)).toMatchObject({ code: "rootNotChosen", params: { path: "/home/u/./Tasks" } });
    expect(rootNotChosenPath(NOT_PLAIN)).toBe("/home/u/./Tasks");
    expect(localizeVaultMessage(NOT_PLAIN)).toBe(NOT_PLAIN);
    expect(rootNotChosenPath(`x.md: ${plain}`)).toBe("");
    expect(rootNotChosenPath("Task file is missing a frontmatter id.")).toBe("");
  });

  it("shows messages through the catalog, details and path form included", () => {
    const detail = "Tasks/b.md: Task file has unterminated YAML frontmatter.";
    const text = formatVaultMessage("batchStopped", { identity: "Tasks/b.md", detail });
    expect(localizeVaultMessage(text)).toBe(text);
    expect(localizeVaultMessage("x.md: Task file is missing a frontmatter id.")).toBe("x.md: Task file is missing a frontmatter id.");
    expect(localizeVaultMessage("something else")).toBe("something else");
  });

  it("tells conflict messages apart", () => {
    const conflict = formatVaultMessage("externalChange", { path: "a", conflictPath: "b", savedPath: "c" });
    expect(isConflictMessage(conflict)).toBe(true);
    expect(isConflictMessage(`x: ${formatVaultMessage("displaced", { path: "a", displacedPath: "b" })}`)).toBe(true);
    expect(isConflictMessage(formatVaultMessage("missingId"))).toBe(false);
  });

  it("formats templates, keeps missing placeholders and refuses unknown codes", () => {
    expect(formatVaultMessage("newerFormat")).toContain("(task format {version})");
    expect(formatVaultMessage("newerFormat", { version: 2 })).toContain("(task format 2)");
    expect(formatVaultMessage("notInTrash", { name: "$& {name}" })).toBe("$& {name} is not a file in the trash.");
    expect(() => formatVaultMessage("nope")).toThrow("Unknown vault message: nope");
    const error = new VaultMessageError("tooLarge", { limit: "1 MB" });
    expect(error.message).toBe("Task file is larger than 1 MB, so the app leaves it unchanged.");
    expect(error.code).toBe("tooLarge");
  });
});
