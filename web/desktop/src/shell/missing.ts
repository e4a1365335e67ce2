// A shell built without one of these services rejects its command as unknown; that is the
// service's "not available" answer, not a failure to report.
import { failureText } from "../bridge/bridge";

const UNKNOWN_COMMAND = /^Command \S+ not found$/;

export function isCommandMissing(failure: unknown): boolean {
  return UNKNOWN_COMMAND.test(failureText(failure));
}
