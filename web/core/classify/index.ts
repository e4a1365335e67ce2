// The AI capture pipeline: splitting, natural-language dates, guardrails, matching, routing.
export * from "./naturalDates";
export * from "./split";
export * from "./guardrails";
export * from "./pipeline";
export * from "./local";
export * from "./route";
