// Local models are small: instead of one request that splits and sorts a whole capture, the
// local route asks two simpler questions (split, then important/urgent per task) and derives
// the quadrant itself. Guardrails are skipped because the verdicts are already plain yes/no.

import { addDays, localDayKey } from "../dates";
import type { QuadrantId } from "../task";
import { isKeyMap, textOf } from "../text";
import { URGENT_WINDOW_DAYS } from "./guardrails";
import { carryDates, parseDateHints } from "./naturalDates";
import type { ClassificationAnswer, ProviderItem } from "./pipeline";
import { captureWordCheck, sentenceLines, splitCapture, type Piece } from "./split";

export interface LocalSettings {
  localModel: string;
  localBaseUrl: string;
  localRuntimeMode: string;
}

export interface LocalStageOptions extends LocalSettings {
  today: string;
  urgentThrough: string;
}

export type LocalStageRunner = (stage: "split" | "judge", text: string, options: LocalStageOptions) => Promise<unknown>;

const LONG_DATE = new Intl.DateTimeFormat("en-GB", {
  weekday: "long",
  day: "numeric",
  month: "long",
  year: "numeric",
  timeZone: "UTC",
});

/** "Wednesday 4 June 2025" for "2025-06-04"; empty for anything else. */
export function longEnglishDate(dayKey: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(dayKey ?? ""));
  if (!match) return "";
  const at = Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12);
  return Number.isNaN(at) ? "" : LONG_DATE.format(new Date(at));
}

export type LocalSetupStepId = "install" | "server" | "model";

/** Which part of a local setup a failure text points at. */
export function localSetupStep(failure: string): LocalSetupStepId | null {
  const text = String(failure ?? "").toLowerCase();
  if (text.includes("lm studio cli (`lms`) was not found") || text.includes("run lm studio cli:")) return "install";
  if (text.includes("is not installed in lm studio")) return "model";
  if (text.includes("cannot reach local ai") || text.includes("already running on port") || text.includes("local ai server url")) return "server";
  return null;
}

function stringField(map: unknown, key: string): string {
  return isKeyMap(map) && typeof map[key] === "string" ? (map[key] as string) : "";
}

export async function classifyLocally(
  capture: string,
  settings: LocalSettings,
  options: { now?: Date; runStage: LocalStageRunner },
): Promise<ClassificationAnswer> {
  const now = options.now ?? new Date();
  const local = { localModel: settings.localModel, localBaseUrl: settings.localBaseUrl, localRuntimeMode: settings.localRuntimeMode };
  const sentences = sentenceLines(capture);
  let pieces: Piece[];
  let splitAnswer: unknown = null;
  if (sentences) {
    pieces = sentences;
  } else {
    splitAnswer = await options.runStage("split", capture, { ...local, today: "", urgentThrough: "" });
    const tasks = isKeyMap(splitAnswer) && Array.isArray(splitAnswer.tasks) ? splitAnswer.tasks : [];
    pieces = tasks
      .map((t) => ({ sourceText: textOf(isKeyMap(t) ? t.sourceText : "").trim(), title: textOf(isKeyMap(t) ? t.title : "").trim() }))
      .filter((p) => p.sourceText !== "");
    const check = captureWordCheck(capture);
    if (!pieces.every((p) => check(p.sourceText))) {
      pieces = splitCapture(capture).map((text) => ({ sourceText: text, title: "" }));
    }
  }
  const label = stringField(splitAnswer, "label") || "Local AI";
  const model = stringField(splitAnswer, "model");
  if (pieces.length === 0) return { provider: "local", label, model, items: [], segments: [], guardrails: false };

  const texts = pieces.map((p) => p.sourceText);
  const hints = carryDates(
    texts.map((t) => parseDateHints(t, now)),
    texts,
    capture,
    now,
  );
  const today = localDayKey(now);
  const urgentThrough = addDays(today, URGENT_WINDOW_DAYS);
  const lines = pieces.map((p, i) => {
    const due = hints[i].due;
    return `${i + 1}. ${p.sourceText}${due ? ` (date: ${longEnglishDate(due)})` : ""}`;
  });
  const judged = await options.runStage("judge", lines.join("\n"), {
    ...local,
    today: longEnglishDate(today),
    urgentThrough: longEnglishDate(urgentThrough),
  });
  const verdicts = new Map<number, { important: boolean; urgent: boolean }>();
  const judgements = isKeyMap(judged) && Array.isArray(judged.judgements) ? judged.judgements : [];
  for (const entry of judgements) {
    if (!isKeyMap(entry)) continue;
    const id = Number(entry.id);
    if (!Number.isInteger(id) || verdicts.has(id)) continue;
    if (typeof entry.important !== "boolean" || typeof entry.urgent !== "boolean") continue;
    verdicts.set(id, { important: entry.important, urgent: entry.urgent });
  }
  const items: ProviderItem[] = [];
  pieces.forEach((piece, index) => {
    const k = index + 1;
    const verdict = verdicts.get(k);
    if (!verdict) return;
    const due = hints[index].due ?? "";
    const inWindow = due !== "" && today <= due && due <= urgentThrough;
    const urgent = verdict.urgent || inWindow;
    const quadrant: QuadrantId = verdict.important ? (urgent ? 1 : 2) : urgent ? 3 : 4;
    const timing = inWindow ? "due in the next 3 days" : urgent ? "urgent" : "not urgent";
    items.push({
      title: piece.title || piece.sourceText,
      quadrant,
      confidence: 0.8,
      reason: `${verdict.important ? "Important" : "Not important"}; ${timing}.`,
      sourceId: k,
      sourceText: piece.sourceText,
    });
  });
  return {
    provider: "local",
    label: stringField(judged, "label") || label,
    model: stringField(judged, "model") || model,
    items,
    segments: texts,
    guardrails: false,
  };
}
