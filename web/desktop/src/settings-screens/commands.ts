// Help actions of the About tab. Outside the desktop shell they answer false; a failing
// command propagates so the app root can report it.
import { invoke, isShellPresent } from "../bridge/bridge";
import { translate } from "../i18n/translate";

async function run(command: string): Promise<boolean> {
  if (!isShellPresent()) return false;
  await invoke(command);
  return true;
}

export const openLogFolder = (): Promise<boolean> => run("app_open_log_folder");

export const openPrivacyPolicy = (): Promise<boolean> => run("app_open_privacy_policy");

export const taskCountText = (count: number): string => translate("matrix.taskCount", { count });
