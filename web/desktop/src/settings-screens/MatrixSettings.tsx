// The Matrices tab: rename a matrix space, or delete it after moving its tasks elsewhere.
import { useState, type FormEvent, type KeyboardEvent } from "react";
import { useTranslator } from "../i18n/useTranslator";
import { DEFAULT_MATRIX_ID } from "../../../core";
import { matrixDisplayName, type MatrixProfile } from "../settings";
import { DropdownSelect } from "../ui/controls/DropdownSelect";
import { SettingsGroup } from "./layout";

export interface MatrixSettingsProps {
  profiles: readonly MatrixProfile[];
  taskCounts: Readonly<Record<string, number>>;
  onRename: (id: string, name: string) => unknown;
  /** Answers false when the tasks could not be moved and nothing was changed. */
  onDelete: (id: string, targetId: string) => Promise<boolean | unknown> | boolean | unknown;
}

type Mode = { kind: "rename"; id: string; draft: string } | { kind: "delete"; id: string; target: string } | null;

const NAME_LIMIT = 40;

export function MatrixSettings({ profiles, taskCounts, onRename, onDelete }: MatrixSettingsProps) {
  const { t } = useTranslator();
  const [mode, setMode] = useState<Mode>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  const defaultName = t("matrix.defaultName");
  const nameOf = (profile: MatrixProfile) => matrixDisplayName(profile, defaultName);

  const leaveOnEscape = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    event.preventDefault();
    setMode(null);
  };

  const startRename = (profile: MatrixProfile) => {
    setProblem("");
    setMode({ kind: "rename", id: profile.id, draft: nameOf(profile) });
  };
  const startDelete = (profile: MatrixProfile) => {
    setProblem("");
    const target = profiles.find((other) => other.id !== profile.id)?.id ?? DEFAULT_MATRIX_ID;
    setMode({ kind: "delete", id: profile.id, target });
  };
  const submitRename = (event: FormEvent) => {
    event.preventDefault();
    if (mode?.kind !== "rename") return;
    const name = mode.draft.trim();
    if (name === "") {
      setProblem(t("matrixSettings.nameRequired"));
      return;
    }
    onRename(mode.id, name);
    setMode(null);
    setProblem("");
  };
  const confirmDelete = async () => {
    if (mode?.kind !== "delete" || busy) return;
    setBusy(true);
    setProblem("");
    try {
      const answer = await onDelete(mode.id, mode.target);
      if (answer === false) setProblem(t("matrixSettings.deleteFailed"));
      else setMode(null);
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsGroup>
      <ul className="settings-matrix-list" aria-label={t("matrixSettings.title")}>
        {profiles.map((profile) => {
          const name = nameOf(profile);
          const count = taskCounts[profile.id] ?? 0;
          if (mode?.kind === "rename" && mode.id === profile.id) {
            return (
              <li key={profile.id} className="settings-matrix-row is-editing">
                <form onSubmit={submitRename} onKeyDown={leaveOnEscape}>
                  <input
                    type="text"
                    aria-label={t("matrixSettings.renameLabel", { name })}
                    maxLength={NAME_LIMIT}
                    value={mode.draft}
                    autoFocus
                    onChange={(event) => setMode({ ...mode, draft: event.currentTarget.value })}
                  />
                  <button type="submit" className="primary">
                    {t("common.save")}
                  </button>
                  <button type="button" onClick={() => setMode(null)}>
                    {t("common.cancel")}
                  </button>
                </form>
              </li>
            );
          }
          if (mode?.kind === "delete" && mode.id === profile.id) {
            const others = profiles.filter((other) => other.id !== profile.id);
            const label = t("matrixSettings.deleteLabel", { name });
            return (
              <li key={profile.id} className="settings-matrix-row is-deleting">
                <fieldset aria-label={label} onKeyDown={leaveOnEscape}>
                  {count > 0 ? (
                    <label>
                      <span>{t("matrixSettings.moveTasksTo", { count })}</span>
                      <DropdownSelect
                        ariaLabel={t("matrixSettings.moveTasksToLabel")}
                        value={mode.target}
                        options={others.map((other) => ({ value: other.id, label: nameOf(other) }))}
                        onChange={(target) => setMode({ ...mode, target })}
                        disabled={busy}
                      />
                    </label>
                  ) : (
                    <p>{t("matrixSettings.noTasks", { name })}</p>
                  )}
                  <button type="button" className="danger" disabled={busy} onClick={() => void confirmDelete()}>
                    {label}
                  </button>
                  <button type="button" disabled={busy} onClick={() => setMode(null)}>
                    {t("common.cancel")}
                  </button>
                </fieldset>
              </li>
            );
          }
          return (
            <li key={profile.id} className="settings-matrix-row">
              <span className="settings-matrix-name">{name}</span>
              <span className="settings-matrix-count">{t("matrix.taskCount", { count })}</span>
              <button type="button" aria-label={t("matrixSettings.renameAria", { name })} onClick={() => startRename(profile)}>
                {t("matrixSettings.rename")}
              </button>
              {profile.id !== DEFAULT_MATRIX_ID ? (
                <button type="button" aria-label={t("matrixSettings.deleteLabel", { name })} onClick={() => startDelete(profile)}>
                  {t("common.delete")}
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      {problem ? (
        <p className="settings-field-problem" role="alert">
          {problem}
        </p>
      ) : null}
    </SettingsGroup>
  );
}
