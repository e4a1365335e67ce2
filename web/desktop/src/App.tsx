import type { ReactNode } from "react";
import { useAiRoot } from "./ai/useAiRoot";
import { useAppController } from "./controller/use-app-controller";
import { AppView } from "./ui/AppView";

// The app root: one controller for the life of the page, and the window drawn from its state.
export function App({ aiPanel }: { aiPanel?: ReactNode } = {}) {
  const { controller, state } = useAppController();
  const ai = useAiRoot(controller, state);
  return <AppView controller={controller} state={state} aiPanel={aiPanel ?? ai.panel} aiReview={ai.review} aiSettingsTab={ai.settingsTab} />;
}
