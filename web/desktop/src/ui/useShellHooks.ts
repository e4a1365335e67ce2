import { useEffect, useRef } from "react";
import type { AppController } from "../controller/app-controller";
import type { AppState } from "../controller/types";
import type { Translator } from "../i18n/translate";
import * as shell from "../shell";

export type ShellHooks = ReturnType<typeof useShellHooks>;

// The root's holders of the desktop shell services: quitting, Quick Add, open at login, the
// daily backup, the update prompt and the tray's labels in the current language.
export function useShellHooks(controller: AppController, state: AppState, translator: Translator) {
  const latest = useRef(state);
  latest.current = state;

  const quit = shell.useQuitSequence({ settle: controller.settled });
  shell.useQuickAddRequests({ onRequest: controller.requestQuickCapture });
  const quickAddShortcut = shell.useQuickAddShortcut(state.appSettings.quickAddShortcut);
  const openAtLogin = shell.useOpenAtLogin({
    onStateChange: (startup) => {
      if (startup.enabled !== latest.current.appSettings.autoStart) controller.settings.updateAppSettings({ autoStart: startup.enabled });
    },
    onError: (text) => {
      controller.clearErrors();
      controller.reportProblem(text);
    },
  });
  const autoBackup = shell.useAutoBackup({
    vault: state.vault,
    enabled: state.appSettings.autoBackup,
    queue: controller.enqueueVaultJob,
    onProblem: (problem) => controller.reportProblem(problem.message),
  });
  const updatePrompt = shell.useUpdatePrompt({
    prepareToInstall: async () => {
      shell.blurActiveElement();
      await controller.settled();
    },
  });

  useEffect(() => {
    void shell
      .setTrayLabels({
        quickAdd: translator.t("tray.quickAdd"),
        showApp: translator.t("tray.showApp"),
        hide: translator.t("tray.hide"),
        quit: translator.t("tray.quit"),
      })
      .catch(() => undefined);
  }, [translator]);

  return { quit, quickAddShortcut, openAtLogin, autoBackup, updatePrompt };
}
