// The vault contract inside a browser page: each case gets a fresh folder of the page's
// origin-private file system, standing in for the folder a user would pick.

import { runVaultContract, type ContractOutcome } from "../../../../markdown-store/contract/vaultContract";
import { browserVaultSupported, createBrowserVault, type VaultDirectoryHandle } from "../browser-adapter";
import { outsideFilesOver } from "../outside-files";

export interface PageOutcome {
  supported: boolean;
  /** The names of the contract cases that ran, in order. */
  ran: string[];
  failures: ContractOutcome[];
}

let counter = 0;

async function run(): Promise<PageOutcome> {
  const storage = await navigator.storage.getDirectory();
  const { ran, failures } = await runVaultContract(async () => {
    counter += 1;
    const name = `vault-${counter}`;
    const folder = (await storage.getDirectoryHandle(name, { create: true })) as unknown as VaultDirectoryHandle;
    return {
      operations: createBrowserVault({ pickFolder: async () => folder }).operations,
      openOptions: {},
      outside: outsideFilesOver(folder),
      dispose: () => storage.removeEntry(name, { recursive: true }),
    };
  });
  return { supported: browserVaultSupported(), ran, failures };
}

(globalThis as { runVaultContract?: () => Promise<PageOutcome> }).runVaultContract = run;
