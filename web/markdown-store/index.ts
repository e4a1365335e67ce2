// The Markdown task store: the task-file format, the vault messages, the vault layout and
// file names, the rules every vault kind shares and the vault operations built on them.
// Plain TypeScript: no React and no bridge.
export * from "./yaml";
export * from "./taskFile";
export * from "./vaultMessages";
export * from "./naming";
export * from "./storeRules";
export * from "./operations";
