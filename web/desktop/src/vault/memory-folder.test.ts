import { describeVaultContract } from "../../../markdown-store/contract/describeVaultContract";
import { createMemoryVault } from "./memory-folder";
import { outsideFilesOver } from "./outside-files";

describeVaultContract("the in-memory vault", async () => {
  const vault = createMemoryVault();
  return { operations: vault.operations, openOptions: {}, outside: outsideFilesOver(vault.folder) };
});

describeVaultContract("the in-memory vault on a folder that ignores letter case", async () => {
  const vault = createMemoryVault({ ignoreCase: true });
  return { operations: vault.operations, openOptions: {}, outside: outsideFilesOver(vault.folder) };
});
