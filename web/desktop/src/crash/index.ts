export * from "./report";
export { CrashScreen, DialogErrorBoundary, RootErrorBoundary } from "./boundaries";
export { copyText } from "./clipboard";
