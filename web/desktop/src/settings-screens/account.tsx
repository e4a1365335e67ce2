import { useTranslator } from "../i18n/useTranslator";
import { Modal } from "../ui/controls/Modal";
import { WelcomePanel } from "../onboarding/blocks";
import { SettingsGroup, SettingsRow } from "./layout";

// What this build shows of the hosted Pro service, which it has no server for: the
// Account tab says so in one row, and the account dialog says so and offers only Close.

/** The settings' Account tab in a build without the hosted service. */
export function ProUnavailableTab() {
  const { t } = useTranslator();
  return (
    <SettingsGroup title={t("billing.proAccount")}>
      <SettingsRow label={t("billing.proMissing")} />
    </SettingsGroup>
  );
}

/** The account dialog in a build without the hosted service (its texts are fixed English). */
export function ProUnavailableDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslator();
  return (
    <Modal title={t("billing.proAccount")} size="wide" onClose={onClose}>
      <WelcomePanel eyebrow="Unavailable" title="Pro is not available in this build">
        <p>
          Everything else works. Choose Local AI to run a model on this computer, or a cloud provider you already have a
          key for, in AI settings.
        </p>
        <div className="dialog-actions">
          <button type="button" className="btn primary" data-autofocus="true" onClick={onClose}>
            Close
          </button>
        </div>
      </WelcomePanel>
    </Modal>
  );
}
