// The welcome tour's fixed content: its steps, the four example tasks and the AI choices.
import { addDays, type QuadrantId } from "../../../core";
import { translate } from "../i18n/translate";

export const WELCOME_STEPS = ["matrix", "example", "ai"] as const;
export type WelcomeStep = (typeof WELCOME_STEPS)[number];

export interface ExampleTask {
  quadrant: QuadrantId;
  /** Days from today, or null for no due date. */
  dueInDays: number | null;
  titleKey: string;
  textKey: string;
}

export const EXAMPLE_TASKS: readonly ExampleTask[] = Object.freeze([
  { quadrant: 1, dueInDays: 1, titleKey: "welcome.example1Title", textKey: "welcome.example1Text" },
  { quadrant: 2, dueInDays: null, titleKey: "welcome.example2Title", textKey: "welcome.example2Text" },
  { quadrant: 3, dueInDays: 0, titleKey: "welcome.example3Title", textKey: "welcome.example3Text" },
  { quadrant: 4, dueInDays: null, titleKey: "welcome.example4Title", textKey: "welcome.example4Text" },
]);

/** The example tasks as task inputs for the local day `today` (YYYY-MM-DD). */
export function exampleTaskInputs(today: string) {
  return EXAMPLE_TASKS.map((example) => ({
    title: translate(example.titleKey),
    quadrant: example.quadrant,
    due: example.dueInDays === null ? "" : addDays(today, example.dueInDays),
    originalText: translate(example.textKey),
    source: "manual" as const,
  }));
}

export const AI_CHOICES = ["pro", "cloud", "local", "none"] as const;
export type AiChoice = (typeof AI_CHOICES)[number];

export const KEY_PROVIDERS = ["gemini", "openai", "anthropic", "groq"] as const;

export function aiChoiceFor(provider: unknown): AiChoice {
  if (provider === "none" || provider === "local" || provider === "pro") return provider;
  return (KEY_PROVIDERS as readonly unknown[]).includes(provider) ? "cloud" : "none";
}

/** The provider setting a choice stands for; a key choice keeps a key provider already set. */
export function providerForChoice(choice: AiChoice, current: unknown): string {
  if (choice !== "cloud") return choice;
  return (KEY_PROVIDERS as readonly unknown[]).includes(current) ? (current as string) : KEY_PROVIDERS[0];
}
