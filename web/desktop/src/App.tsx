import type { ReactNode } from "react";
import { useAiRoot } from "./ai/useAiRoot";
import type { AppController } from "./controller/app-controller";
import { useAppController } from "./controller/use-app-controller";
import { AccountDialog, accountFacts, useProAccount } from "./settings-screens";
import { AppView } from "./ui/AppView";

// The app root: one controller for the life of the page, and the window drawn from its state.
// A controller handed in may already be running its start sequence.
export function App({ aiPanel, controller: started }: { aiPanel?: ReactNode; controller?: AppController } = {}) {
  const { controller, state } = useAppController(undefined, started);
  const pro = useProAccount();
  const ai = useAiRoot(controller, state, pro);
  return (
    <AppView
      controller={controller}
      state={state}
      aiPanel={aiPanel ?? ai.panel}
      aiReview={ai.review}
      aiSettingsTab={ai.settingsTab}
      accountSettingsTab={ai.accountTab}
      account={{
        configured: accountFacts(pro.proSummary).configured,
        dialog: (onClose) => <AccountDialog {...pro} onClose={onClose} />,
      }}
    />
  );
}
