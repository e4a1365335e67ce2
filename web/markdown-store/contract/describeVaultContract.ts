// The vault contract as Vitest tests, one test per case, each on a fresh harness.

import { describe, it } from "vitest";
import { VAULT_CONTRACT, type VaultHarness } from "./vaultContract";

export function describeVaultContract(label: string, makeHarness: () => Promise<VaultHarness>): void {
  describe(label, () => {
    for (const contractCase of VAULT_CONTRACT) {
      it(contractCase.name, async () => {
        const harness = await makeHarness();
        try {
          await contractCase.run(harness);
        } finally {
          await harness.dispose?.();
        }
      });
    }
  });
}
