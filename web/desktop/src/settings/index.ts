export * from "./storage";
export * from "./settings";
export * from "./matrix-profiles";
export * from "./recent-paths";
export * from "./quick-add-choices";
export * from "./voice-languages";
export * from "./theme";
export * from "./settings-store";
