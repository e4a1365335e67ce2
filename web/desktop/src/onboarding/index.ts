export * from "./examples";
export * from "./blocks";
export { WelcomeDialog, type WelcomeDialogProps } from "./WelcomeDialog";
export { finishOnboarding, showWelcomeGuide, useFirstRunWelcome, type OnboardingChoice } from "./useOnboarding";
