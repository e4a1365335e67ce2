#!/usr/bin/env node
// Development-time generator of the English message catalog module.
//
//   node web/tools/extract-catalog.mjs <source.md> [output.ts]
//
// Reads the product text document given on the command line: its namespace table (order
// and key counts), its per-namespace text tables, its key lists, and the screen
// descriptions that quote a key's text beside the key. Keys whose wording the document
// gives only in prose are found through LOCATED (the start of the quoted text to take);
// the few it describes without wording are in WRITTEN. The output is committed; nothing
// runs this at build time. It fails when a key has no text or the counts do not add up.

import { readFileSync, writeFileSync } from "node:fs";

const [, , sourcePath, outputPath] = process.argv;
if (!sourcePath) {
  console.error("usage: extract-catalog.mjs <source.md> [output.ts]");
  process.exit(2);
}
const source = readFileSync(sourcePath, "utf8");

// The document's working name for "next" is replaced everywhere: key names, placeholder
// names and texts. Code marks inside a quoted text are formatting, not part of the text.
function nextKey(key) {
  return key.replace(/dedu/g, "next").replace(/Dedu/g, "Next");
}
function nextText(text) {
  return text
    .replace(/\bDedu\b/g, "Next")
    .replace(/\{dedu([A-Za-z0-9_]*)\}/g, (_, rest) => `{next${rest}}`)
    .replace(/`([^`]*)`/g, "$1");
}

const PLURAL_KEYS = new Set(
  [...[...source.matchAll(/Plural keys \(\d+\)[^:]*: (.*)$/gm)][0][1].matchAll(/`([A-Za-z]+\.[A-Za-z0-9.]+)`/g)].map(
    (m) => m[1],
  ),
);

// A table cell or sample holding one whole quoted text.
function unquoteWhole(cell) {
  const trimmed = cell.trim();
  if (trimmed.startsWith('"') && trimmed.endsWith('"') && trimmed.length >= 2) return trimmed.slice(1, -1);
  return null;
}

function parsePluralCell(cell) {
  const match = /^one: "(.*)"; other: "(.*)"$/.exec(cell.trim());
  return match ? { one: match[1], other: match[2] } : null;
}

// 1. Namespaces, in catalog order, with their key counts.
const namespaces = [...source.matchAll(/^\| `([A-Za-z]+)\.` \| (\d+) \| [^|]* \| ([^|]*) \|$/gm)].map((m) => ({
  name: m[1],
  count: Number(m[2]),
}));

// 2. Text tables: rows "| `ns.key` | text |", in document order.
const tableTexts = new Map();
const tableOrder = new Map();
for (const m of source.matchAll(/^\| `([A-Za-z]+)\.([A-Za-z0-9.]+)` \| (.*) \|$/gm)) {
  const key = `${m[1]}.${m[2]}`;
  const value = parsePluralCell(m[3]) ?? unquoteWhole(m[3]);
  if (value === null) throw new Error(`unreadable table text for ${key}: ${m[3]}`);
  tableTexts.set(key, value);
  if (!tableOrder.has(m[1])) tableOrder.set(m[1], []);
  tableOrder.get(m[1]).push(key);
}

// 3. Key lists "- `ns.` (N keys): a, b, c." and their sample texts "  - `ns.key`: text".
const listedOrder = new Map();
for (const m of source.matchAll(/^- `([A-Za-z]+)\.` \((\d+) keys\): (.*)$/gm)) {
  const keys = m[3]
    .replace(/\.$/, "")
    .split(",")
    .map((name) => `${m[1]}.${name.trim()}`);
  listedOrder.set(m[1], keys);
}
const sampleTexts = new Map();
for (const m of source.matchAll(/^ {2}- `([A-Za-z]+\.[A-Za-z0-9.]+)`: (.*)$/gm)) {
  const value = parsePluralCell(m[2]) ?? unquoteWhole(m[2]);
  if (value === null) throw new Error(`unreadable sample text for ${m[1]}: ${m[2]}`);
  sampleTexts.set(m[1], value);
}

// 4. Texts quoted beside a key in the screen descriptions.
function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}
function proseCandidates(key) {
  const tick = escapeRegExp("`" + key + "`");
  const found = [];
  const patterns = [
    // `key` ("text" or "text") — a plural's two forms
    new RegExp(tick + String.raw`\s*\(?"([^"]*)"\s*(?:or|\/)\s*"([^"]*)"`, "g"),
    // `key` ("text"), `key` "text", `key`: "text", (spoken `key`, "text")
    new RegExp(tick + String.raw`\s*(?:\(|:|,)?\s*"([^"]*)"`, "g"),
    // "text" (`key`)  and  "text" (spoken `key`)
    new RegExp(String.raw`"([^"]*)"\s*\((?:spoken\s*)?` + tick, "g"),
    // | `key` | text |   (a plain table cell)
    new RegExp(tick + String.raw`[ \t]*\|[ \t]*([^|\`"\n]+?)[ \t]*\|`, "g"),
  ];
  for (const [index, pattern] of patterns.entries()) {
    for (const m of source.matchAll(pattern)) {
      if (index === 0) {
        if (PLURAL_KEYS.has(key)) found.push({ one: m[1], other: m[2] });
      } else found.push(m[1]);
    }
    if (found.length > 0) break;
  }
  return found;
}

// Keys whose wording stands in prose without the key beside it: the start of the text.
const LOCATED = {
  "aiIntro.stepPaste": "Paste anything: a list",
  "aiIntro.stepSort": "AI splits it into tasks, sorts",
  "aiIntro.stepReview": "You check each one before",
  "aiIntro.stepNoReview": "Tasks go straight into",
  "aiIntro.tryExample": "Try an example",
  "aiIntro.gotIt": "Got it",
  // The sidebar's example capture is the same brain dump the welcome tour shows.
  "aiIntro.example": "Pay rent tomorrow, book my annual checkup",
  "ai.settings": "AI settings",
  "welcome.folderFailed": "The task folder was not set up.",
  "welcome.localTitle": "Your tasks stay on your computer",
  "welcome.folderNeeded": "Choose where to save your tasks",
  "welcome.settingUp": "Setting up...",
  "welcome.matrixTitle": "Every task goes in one of four boxes",
  "welcome.matrixBody": "Sort tasks by how urgent",
  "welcome.aiStepTitle": "Want AI to sort for you?",
  "welcome.aiStepBody": "Paste a messy list.",
  "welcome.aiChoiceLabel": "AI setup choice",
  "welcome.noneBody": "Sort tasks yourself.",
  "welcome.noneHint": "Turn AI on any time in Settings.",
  "welcome.localAiTitle": "Local AI",
  "welcome.localAiBody": "Runs on this computer with LM Studio.",
  "welcome.localAiHint": "Free and private. Needs a large download.",
  "welcome.proTitle": "Priomark Pro",
  "welcome.proBody": "Nothing to install and no key to paste.",
  "welcome.cloudTitle": "Your own API key",
  "welcome.cloudBody": "Use a key from OpenAI,",
  "welcome.cloudHint": "Task text goes to that provider.",
  "welcome.start": "Start",
  "welcome.addKey": "Add API key",
  "welcome.setUpLocal": "Set Up Local AI",
  "welcome.back": "Back",
  "welcome.skip": "Skip",
  "welcome.next": "Dedu",
  "welcome.urgent": "Urgent",
  "welcome.notUrgent": "Not urgent",
  "welcome.important": "Important",
  "welcome.notImportant": "Not important",
  "welcome.cellLabel": "{action}: {label}. For example",
  "welcome.exampleStepTitle": "Paste anything. AI sorts it.",
  "welcome.exampleBadge": "Example",
  "welcome.brainDump": "Brain dump",
  "welcome.sorted": "Sorted",
  "welcome.example1Title": "Pay rent",
  "welcome.example1Text": "Pay rent tomorrow",
  "welcome.example2Title": "Book my annual checkup",
  "welcome.example2Text": "Book my annual checkup",
  "welcome.example3Title": "Pick up the dry cleaning",
  "welcome.example3Text": "Pick up the dry cleaning today",
  "welcome.example4Title": "Reorganize my phone's home screen",
  "welcome.example4Text": "Reorganize my phone's home screen",
  "welcome.sortedRowLabel": "{title}, {action}",
  "welcome.exampleNotice": "Sorted in advance, not by the AI",
  "welcome.addingExample": "Adding the example tasks...",
  "welcome.skipExample": "Continue without adding",
  "welcome.exampleFailed": "The example tasks were not added.",
  "localSetup.installedTitle": "LM Studio is installed",
  "localSetup.installedOk": "LM Studio answered on this computer.",
  "localSetup.installedMissing": "LM Studio could not be found.",
  "localSetup.installedUnknown": "LM Studio runs the model on this computer.",
  "localSetup.copyLink": "Copy download link",
  "localSetup.serverTitle": "Its local server is running",
  "localSetup.serverOk": "Something answered at {url}.",
  "localSetup.serverUnknown": "The local server has to be running",
  "localSetup.modelTitle": "The model {model} is downloaded",
  "localSetup.modelOk": "LM Studio has it.",
  "localSetup.modelMissing": "LM Studio is running but does not have",
  "localSetup.modelUnknown": "LM Studio has to have the model",
  "localSetup.copyCommand": "Copy command",
};

// Plural keys whose two forms stand in prose without the key beside them.
const LOCATED_PLURALS = {
  "welcome.exampleAdded": ["{count} example task is in", "{count} example tasks are in"],
};

// Keys the document describes without giving their wording.
const WRITTEN = {
  "notices.intro":
    "Priomark AI is built with the open-source components below. Each is used under its own licence, shown with it.",
  "ai.subtitleProSignIn": "Sign in to Pro in Settings",
  "aiSetup.proTitle": "Priomark Pro.",
  "aiSetup.proBody": "Nothing to install and no key to paste.",
  "about.copyright": "© Priomark AI. All rights reserved.",
  "aiSettings.keysRemoved": "All saved BYO keys were removed.",
  "billing.appleHidEmail":
    "Apple hid your e-mail address for this account, so it is separate from any account you made with your own address.",
  "billing.proIntro": "Pro runs the classifier on the Priomark AI server. Nothing to install, no API key.",
  "voice.localInstalled": "Installed on this computer.",
  "voice.localNotInstalled": "Not downloaded yet.",
};

// Linux wordings of the texts that name another system's file manager; each goes right
// after the key it stands in for.
const LINUX_KEYS = [
  { after: "settings.quickAddHintWindows", key: "settings.quickAddHintLinux", from: "File Explorer" },
  { after: "settings.showInFinder", key: "settings.showInFileManager", text: "Show in file manager" },
  { after: "trash.introMac", key: "trash.introLinux", from: "File Explorer", base: "trash.intro" },
];

function locate(prefix) {
  const exact = source.indexOf(`"${prefix}"`);
  const at = exact >= 0 ? exact : source.indexOf(`"${prefix}`);
  if (at < 0) throw new Error(`located text not found: ${prefix}`);
  const end = source.indexOf('"', at + 1 + prefix.length);
  return source.slice(at + 1, end);
}

const problems = [];
const catalog = [];
const seen = new Set();
for (const { name, count } of namespaces) {
  const keys = tableOrder.get(name) ?? listedOrder.get(name);
  if (!keys) {
    problems.push(`no keys for namespace ${name}`);
    continue;
  }
  if (keys.length !== count) problems.push(`${name}: ${keys.length} keys, expected ${count}`);
  for (const key of keys) {
    let value = tableTexts.get(key) ?? sampleTexts.get(key);
    if (value === undefined && key in WRITTEN) value = WRITTEN[key];
    if (value === undefined && key in LOCATED_PLURALS) {
      const [one, other] = LOCATED_PLURALS[key].map(locate);
      value = { one, other };
    }
    if (value === undefined && LOCATED[key]) value = locate(LOCATED[key]);
    if (value === undefined) {
      const candidates = proseCandidates(key);
      const distinct = [...new Map(candidates.map((c) => [JSON.stringify(c), c])).values()];
      if (distinct.length === 1) value = distinct[0];
      else problems.push(`${key}: ${distinct.length} candidate texts ${JSON.stringify(distinct)}`);
    }
    if (value === undefined) continue;
    if (PLURAL_KEYS.has(key) !== (typeof value === "object")) problems.push(`${key}: plural form mismatch`);
    if (seen.has(key)) problems.push(`${key}: listed twice`);
    seen.add(key);
    catalog.push({ key, value });
  }
}

for (const extra of LINUX_KEYS) {
  const index = catalog.findIndex((entry) => entry.key === extra.after);
  if (index < 0) {
    problems.push(`Linux wording: ${extra.after} not found`);
    continue;
  }
  const base = extra.base ? catalog.find((entry) => entry.key === extra.base).value : catalog[index].value;
  const value = extra.text ?? base.replace(extra.from, "your file manager");
  if (value === base && !extra.text) problems.push(`Linux wording: nothing replaced in ${extra.after}`);
  catalog.splice(index + 1, 0, { key: extra.key, value });
}

if (problems.length > 0) {
  console.error(problems.join("\n"));
  process.exit(1);
}

const renamed = catalog.map(({ key, value }) => ({
  key: nextKey(key),
  value: typeof value === "string" ? nextText(value) : { one: nextText(value.one), other: nextText(value.other) },
}));

const lines = [
  "// The English message catalog, in catalog order. Generated by web/tools/extract-catalog.mjs;",
  "// regenerate rather than edit by hand, so the texts stay exactly as written.",
  "",
  'import type { CatalogEntry } from "./catalogTypes";',
  "",
  "export const MESSAGES_EN = {",
];
for (const { key, value } of renamed) {
  const text =
    typeof value === "string"
      ? JSON.stringify(value)
      : `{ one: ${JSON.stringify(value.one)}, other: ${JSON.stringify(value.other)} }`;
  lines.push(`  ${JSON.stringify(key)}: ${text},`);
}
lines.push("} as const satisfies Readonly<Record<string, CatalogEntry>>;", "");
const output = lines.join("\n");
if (outputPath) writeFileSync(outputPath, output);
else process.stdout.write(output);
console.error(`${renamed.length} keys in ${namespaces.length} namespaces`);
