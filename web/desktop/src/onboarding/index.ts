export * from "./examples";
export * from "./blocks";
export { AiIntroCard, type AiIntroCardProps } from "./AiIntroCard";
export { WelcomeDialog, type WelcomeDialogProps } from "./WelcomeDialog";
export { finishOnboarding, showWelcomeGuide, useFirstRunWelcome, type OnboardingChoice } from "./useOnboarding";
