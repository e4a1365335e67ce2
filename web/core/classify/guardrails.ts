// Fixed corrections of a model's quadrant. Models are inconsistent about chores, health and
// money, and about deadlines far away; these rules keep the matrix honest whatever the model.

import type { QuadrantId } from "../task";

export const URGENT_WINDOW_DAYS = 3;

export interface Sortable {
  quadrant: QuadrantId;
  confidence: number;
  reason: string;
}

const B = "(?<![\\p{L}\\p{N}])";
const E = "(?![\\p{L}\\p{N}])";

function phrase(p: string): string {
  return p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/ /g, "\\s+");
}

function anyOf(list: readonly string[]): RegExp {
  return new RegExp(`${B}(?:${list.map(phrase).join("|")})${E}`, "u");
}

const has = (text: string, list: readonly string[]) => anyOf(list).test(text);

const CLEAN_VERBS = ["clean", "cleanup", "clean up", "delete", "sort", "tidy", "organize", "clear", "rearrange", "unsubscribe"];
const CLEAN_THINGS = [
  "random files", "old screenshots", "screenshots", "desktop files", "kitchen cabinet", "phone", "downloads folder",
  "newsletters", "phone icons",
];
const LOW_VALUE = ["someday", "at some point", "not important", "not really important", "whenever", "annoying"];
const DISTRACTION = new RegExp(
  `${B}(?:stop|avoid|quit)${E}.*${B}(?:scrolling|checking|watching|reels|youtube|instagram|social\\s+media|clips)${E}`,
  "su",
);
const CHECKUP_WORDS = ["doctor", "dentist", "checkup", "check-up", "medical"];
const CHECKUP_ACTIONS = ["book", "call", "schedule", "appointment", "checkup", "check-up"];
const CHECKUP_URGENT = [
  "today", "tonight", "tomorrow", "urgent", "asap", "emergency", "pain", "fever", "bleeding", "symptom", "symptoms",
  "injury", "risk", "deadline", "due",
];
const PLAN_VERBS = ["compare", "decide", "draft", "write", "plan", "review", "organize"];
const PLAN_TOPICS = [
  "product goals", "quarter", "launch plan", "gpu hosting", "classifier subscription", "internet plans",
  "business ideas", "strategy", "roadmap",
];
const PLAN_URGENT = ["today", "tonight", "tomorrow", "urgent", "asap", "deadline", "due", "client meeting", "before the meeting"];
const OBLIGATIONS = [
  "client proposal", "proposal before", "vendor blocker", "blocker report", "tax form", "passport", "rent document",
  "electricity bill", "late fee", "doctor today", "chest pain", "exam is tomorrow", "exam tomorrow", "study tonight",
];
const DEADLINE_WORDS = ["today", "tonight", "tomorrow", "deadline", "before the meeting starts", "before 5 pm", "18:00"];
const OBLIGATION_TOPICS = [
  "client", "proposal", "blocker", "tax", "passport", "rent", "bill", "payment", "invoice", "doctor", "pain", "exam",
  "study", "landlord",
];
const COORDINATION_VERBS = ["reply", "call", "text", "email", "send", "ask", "forward", "confirm", "message", "print"];
const COORDINATION_TOPICS = [
  "routine customer emails", "scheduling question", "package pickup", "courier", "office directions", "visitor",
  "room code", "guest", "meeting room code", "teammate", "agenda",
];

const BEFORE_STARTS = new RegExp(`${B}before${E}.*${B}starts${E}`, "su");

function urgentObligation(t: string): boolean {
  return has(t, OBLIGATIONS) || (has(t, DEADLINE_WORDS) && has(t, OBLIGATION_TOPICS));
}

const PHRASE_RULES: ReadonlyArray<{ test: (t: string) => boolean; quadrant: QuadrantId; confidence: number; sentence: string }> = [
  {
    test: (t) => has(t, CHECKUP_WORDS) && has(t, CHECKUP_ACTIONS) && !has(t, CHECKUP_URGENT),
    quadrant: 2,
    confidence: 0.86,
    sentence: "Guardrail: routine checkup booking without immediate symptoms or deadline is Q2.",
  },
  {
    test: (t) =>
      (has(t, CLEAN_VERBS) && has(t, CLEAN_THINGS) && has(t, LOW_VALUE)) ||
      DISTRACTION.test(t) ||
      has(t, ["wasting time", "not helping anything"]),
    quadrant: 4,
    confidence: 0.82,
    sentence: "Guardrail: optional cleanup or distraction is Q4.",
  },
  {
    test: (t) => has(t, PLAN_VERBS) && has(t, PLAN_TOPICS) && !has(t, PLAN_URGENT) && !BEFORE_STARTS.test(t),
    quadrant: 2,
    confidence: 0.86,
    sentence: "Guardrail: strategic planning or drafting without a near-term deadline is Q2.",
  },
  {
    test: urgentObligation,
    quadrant: 1,
    confidence: 0.9,
    sentence: "Guardrail: near-term health, deadline, legal, financial, client, exam, or blocker obligation is Q1.",
  },
  {
    test: (t) => has(t, COORDINATION_VERBS) && has(t, COORDINATION_TOPICS) && !urgentObligation(t),
    quadrant: 3,
    confidence: 0.86,
    sentence: "Guardrail: routine logistics or coordination is Q3 even when time-bound.",
  },
];

const LIFE_DUTY_WORDS = [
  "medication", "medicine", "prescription", "inhaler", "first aid", "first-aid", "pill", "pills", "tablet", "tablets",
  "vaccination", "blood test", "physiotherapist", "asthma", "bank", "statement", "insurance", "tax", "taxes", "vat",
  "invoice", "bill", "bills", "payment", "premium", "pension", "expense claim", "refund", "deposit", "mom", "mum",
  "mother", "dad", "father", "grandpa", "grandma", "grandfather", "grandmother", "daughter", "son", "wife", "husband",
  "partner", "anne", "baba",
];

function appendReason(reason: string, sentence: string): string {
  return reason ? `${reason} ${sentence}` : sentence;
}

export function phraseGuardrail<T extends Sortable>(item: T, text: string): T {
  const rule = PHRASE_RULES.find((r) => r.test(text));
  if (!rule || rule.quadrant === item.quadrant) return item;
  const confidence = Math.max(Number.isFinite(item.confidence) ? item.confidence : 0, rule.confidence);
  return { ...item, quadrant: rule.quadrant, confidence, reason: appendReason(item.reason || "AI classification.", rule.sentence) };
}

export function lifeDutyGuardrail<T extends Sortable>(item: T, text: string): T {
  if (item.quadrant !== 3 && item.quadrant !== 4) return item;
  if (!has(text, LIFE_DUTY_WORDS)) return item;
  return {
    ...item,
    quadrant: item.quadrant === 3 ? 1 : 2,
    reason: appendReason(item.reason, "Guardrail: health, money, and family duties are important even when the action looks like a chore."),
  };
}

export function dueWindowGuardrail<T extends Sortable>(item: T, due: string, urgentThrough: string): T {
  if (item.quadrant !== 1 || !due || due <= urgentThrough) return item;
  return {
    ...item,
    quadrant: 2,
    reason: appendReason(item.reason, `Guardrail: due ${due} is beyond the 3-day urgent window, so this is important but not urgent.`),
  };
}

/** All guardrails in their fixed order; `text` is the segment title and the item's title. */
export function applyGuardrails<T extends Sortable>(item: T, text: string, due: string, urgentThrough: string): T {
  const lower = text.toLowerCase();
  return dueWindowGuardrail(lifeDutyGuardrail(phraseGuardrail(item, lower), lower), due, urgentThrough);
}
