// The fixed sentences about task files and the task folder. The native store answers with
// some of them in English; the web UI composes the others. Every one is recognised by its
// template so that it can be shown through the catalog with its parameters picked out.

import { translate } from "../i18n/translate";

export const VAULT_MESSAGES = [
  { code: "deletedElsewhere", template: '"{title}" was deleted outside the app, so this change was not saved.' },
  {
    code: "externalChange",
    template:
      "External change detected for {path}. Preserved the external version at {conflictPath}. Saved the app version at {savedPath}.",
  },
  {
    code: "displaced",
    template: "Another file was already at {path}. Preserved it at {displacedPath} before saving there.",
  },
  {
    code: "duplicate",
    template:
      "{path}: This is a second copy of a task already shown from {primaryPath}. The app leaves both files unchanged. Keep one and delete the other.",
  },
  { code: "restoreFailed", template: "Could not restore {identity}: {detail} The other tasks were restored." },
  { code: "batchStopped", template: "Task reorder stopped while writing {identity}: {detail}" },
  {
    code: "notUtf8",
    template: "Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.",
  },
  { code: "missingFrontmatter", template: "Task file is missing YAML frontmatter." },
  { code: "unterminatedFrontmatter", template: "Task file has unterminated YAML frontmatter." },
  { code: "missingId", template: "Task file is missing a frontmatter id." },
  {
    code: "newerFormat",
    template: "Saved by a newer version of Priomark AI (task format {version}). Update the app to open this task.",
  },
  { code: "unknownStatus", template: 'Has the status "{status}", which this version of the app does not know.' },
  { code: "unreadableRepeat", template: "Has a repeat rule this version of the app cannot read." },
  { code: "tooDeep", template: "Task frontmatter nests deeper than {limit} levels." },
  {
    code: "folderGone",
    template:
      "The task folder is no longer at {path}. It may have been moved, renamed, or deleted. Choose it again in Settings.",
  },
  { code: "vaultMissing", template: "Vault folder does not exist: {path}" },
  { code: "backupInsideVault", template: "Choose a backup location outside the vault folder." },
  { code: "exportType", template: "Exports are saved as .csv or .json files." },
  { code: "notInTrash", template: "{name} is not a file in the trash." },
  { code: "taskFileMissing", template: "Task file does not exist: {path}" },
  { code: "onlyMarkdown", template: "Only Markdown task files can be opened." },
  { code: "notTaskFile", template: "Not a task file: {path}" },
  {
    code: "rootNotChosen",
    template:
      "The app does not have your permission to use the task folder at {path}. Nothing in it was changed. Choose the folder again to let the app open it.",
  },
  { code: "tooLarge", template: "Task file is larger than {limit}, so the app leaves it unchanged." },
  {
    code: "conflictMarkers",
    template:
      "Task file holds unresolved merge-conflict markers, so the app leaves it unchanged. Resolve the conflict in the file to open it.",
  },
] as const;

export type VaultMessageCode = (typeof VAULT_MESSAGES)[number]["code"];
export type VaultMessageParams = Readonly<Record<string, unknown>>;

export interface ParsedVaultMessage {
  code: VaultMessageCode;
  params: Record<string, string>;
  /** Present only for the per-file form "{path}: {message}". */
  path?: string;
  /** Set for the folder-permission refusal worded for a path that is not written plainly. */
  notPlain?: true;
}

/** The limits named by two of the sentences. */
export const TOO_LARGE_LIMIT = "1 MB";

/**
 * The native store words its folder-permission refusal a second way when the path it was
 * given is not in plain form. The folder to offer is the path alone, so that wording is
 * recognised separately and its path cut out before the clause.
 */
const ROOT_NOT_PLAIN =
  "The app does not have your permission to use the task folder at {path}, because the path is not written plainly. Nothing in it was changed. Choose the folder again to let the app open it.";

const TEMPLATES: ReadonlyMap<string, string> = new Map(VAULT_MESSAGES.map((entry) => [entry.code, entry.template]));

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function fill(template: string, params: VaultMessageParams): string {
  return template.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(params, name) ? paramText(params[name]) : whole,
  );
}

function paramText(value: unknown): string {
  if (value === null || value === undefined) return "";
  return typeof value === "string" ? value : String(value);
}

export function formatVaultMessage(code: string, params: VaultMessageParams = {}): string {
  const template = TEMPLATES.get(code);
  if (template === undefined) throw new Error(`Unknown vault message: ${code}`);
  return fill(template, params);
}

/** A failure whose message is a vault sentence; `code` lets callers branch without parsing. */
export class VaultMessageError extends Error {
  readonly code: VaultMessageCode;
  readonly params: Readonly<Record<string, string>>;

  constructor(code: VaultMessageCode, params: VaultMessageParams = {}) {
    super(formatVaultMessage(code, params));
    this.name = "VaultMessageError";
    this.code = code;
    const texts: Record<string, string> = {};
    for (const key of Object.keys(params)) texts[key] = paramText(params[key]);
    this.params = texts;
  }
}

interface Pattern {
  code: VaultMessageCode;
  regex: RegExp;
  names: string[];
}

function escapeRegex(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");
}

function compile(code: VaultMessageCode, template: string): Pattern {
  const names: string[] = [];
  let source = "";
  let last = 0;
  for (const match of template.matchAll(PLACEHOLDER)) {
    source += escapeRegex(template.slice(last, match.index));
    // One or more characters of any kind, line breaks included, as few as possible.
    source += "([\\s\\S]+?)";
    names.push(match[1]);
    last = match.index + match[0].length;
  }
  source += escapeRegex(template.slice(last));
  return { code, regex: new RegExp(`^${source}$`), names };
}

const PATTERNS: readonly Pattern[] = VAULT_MESSAGES.map((entry) => compile(entry.code, entry.template));
const ROOT_NOT_PLAIN_PATTERN = compile("rootNotChosen", ROOT_NOT_PLAIN);

function matchWhole(text: string): ParsedVaultMessage | null {
  for (const pattern of PATTERNS) {
    // The plainly-written wording would also match the first template, with the clause
    // inside {path}; it is tried first at that template's place in the table.
    const candidates = pattern.code === "rootNotChosen" ? [ROOT_NOT_PLAIN_PATTERN, pattern] : [pattern];
    for (const candidate of candidates) {
      const match = candidate.regex.exec(text);
      if (!match) continue;
      const params: Record<string, string> = {};
      candidate.names.forEach((name, index) => {
        params[name] = match[index + 1];
      });
      return candidate === ROOT_NOT_PLAIN_PATTERN ? { code: candidate.code, params, notPlain: true } : { code: candidate.code, params };
    }
  }
  return null;
}

export function parseVaultMessage(text: unknown): ParsedVaultMessage | null {
  const whole = paramText(text);
  const direct = matchWhole(whole);
  if (direct) return direct;
  const split = whole.indexOf(": ", 1);
  if (split < 0) return null;
  const inner = parseVaultMessage(whole.slice(split + 2));
  if (!inner) return null;
  return { ...inner, path: whole.slice(0, split) };
}

export function localizeVaultMessage(text: unknown): string {
  const parsed = parseVaultMessage(text);
  // The catalog has one wording of the permission refusal; the other is shown as sent.
  if (!parsed || parsed.notPlain) return paramText(text);
  const params: Record<string, string> = { ...parsed.params };
  if (Object.hasOwn(params, "detail")) params.detail = localizeVaultMessage(params.detail);
  const message = translate(`vaultMessage.${parsed.code}`, params);
  if (parsed.path === undefined) return message;
  return translate("vaultMessage.inFile", { path: parsed.path, message });
}

/** The folder of an unprefixed folder-permission refusal, for the picker to start at. */
export function rootNotChosenPath(text: unknown): string {
  const parsed = parseVaultMessage(text);
  if (!parsed || parsed.code !== "rootNotChosen" || parsed.path !== undefined) return "";
  return parsed.params.path ?? "";
}

export function isConflictMessage(text: unknown): boolean {
  const parsed = parseVaultMessage(text);
  return parsed !== null && (parsed.code === "externalChange" || parsed.code === "displaced");
}
