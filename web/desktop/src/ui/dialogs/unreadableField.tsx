// Date and time fields the user typed only in part hold no value at all, and a form the
// engine validates then refuses to submit without a word in the app's window. The dialogs
// validate themselves instead and name such a field: one whose text the engine could not
// read, or one of the app's own date and time fields that says its text is no value.

/** The first enabled field of `form` holding text the engine could not read, if any. */
export function unreadableField(form: HTMLFormElement | null): HTMLInputElement | null {
  if (!form) return null;
  for (const element of Array.from(form.elements)) {
    if (element instanceof HTMLInputElement && !element.disabled && (element.validity.badInput || element.validity.customError)) return element;
  }
  return null;
}

/**
 * Answers the problem to show for `form` (the engine's own sentence for the field, which
 * also takes the focus), or "" when every field can be read.
 */
export function unreadableFieldProblem(form: HTMLFormElement | null): string {
  const field = unreadableField(form);
  if (!field) return "";
  field.focus();
  return field.validationMessage || field.getAttribute("aria-label") || field.name || field.type;
}

/** The line under a dialog's fields naming one the engine could not read. */
export function UnreadableFieldLine({ problem }: { problem: string }) {
  if (problem === "") return null;
  return (
    <p className="problem-line" role="alert">
      {problem}
    </p>
  );
}
