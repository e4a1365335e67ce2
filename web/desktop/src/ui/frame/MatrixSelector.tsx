import { Plus } from "lucide-react";
import { useTranslator } from "../../i18n/useTranslator";
import { DropdownSelect } from "../controls/DropdownSelect";

export interface MatrixChoice {
  id: string;
  // The matrix's shown name.
  label: string;
}

interface MatrixSelectorProps {
  matrices: readonly MatrixChoice[];
  activeMatrixId: string;
  onMatrix: (id: string) => void;
  onAddMatrix: () => void;
}

export function MatrixSelector({ matrices, activeMatrixId, onMatrix, onAddMatrix }: MatrixSelectorProps) {
  const { t } = useTranslator();
  return (
    <div className="matrix-selector" role="group" aria-label={t("matrix.spacesLabel")}>
      <DropdownSelect
        ariaLabel={t("matrix.selectLabel")}
        value={activeMatrixId}
        options={matrices.map((matrix) => ({ value: matrix.id, label: matrix.label }))}
        onChange={onMatrix}
      />
      <button
        type="button"
        className="matrix-add-btn"
        aria-label={t("matrix.addLabel")}
        title={t("matrix.addTitle")}
        onClick={onAddMatrix}
      >
        <Plus size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
