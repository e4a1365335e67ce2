// The sentences and content hashes in testing/vault-fixture.json are checked here and by
// the native tests, so the two sides agree byte for byte.

import { createHash } from "node:crypto";
import fixture from "./testing/vault-fixture.json";
import { formatVaultMessage, parseVaultMessage, rootNotChosenPath, VAULT_MESSAGES } from "./vaultMessages";

function bytesOf(hex: string): Uint8Array {
  return new Uint8Array((hex.match(/../g) ?? []).map((pair) => Number.parseInt(pair, 16)));
}

describe("the shared vault fixture", () => {
  it("covers every vault sentence", () => {
    expect(fixture.sentences.map((sentence) => sentence.code)).toEqual(VAULT_MESSAGES.map((message) => message.code));
  });

  it.each(fixture.sentences)("writes and recognises $code", ({ code, params, text }) => {
    expect(formatVaultMessage(code, params)).toBe(text);
    expect(parseVaultMessage(text)).toEqual({ code, params });
  });

  it.each(fixture.perFile)("recognises $code with the file's path", ({ path, code, text }) => {
    expect(parseVaultMessage(text)).toMatchObject({ code, path });
  });

  it("offers the path alone from the second wording of the permission refusal", () => {
    expect(rootNotChosenPath(fixture.rootNotWrittenPlainly.text)).toBe(fixture.rootNotWrittenPlainly.path);
  });

  it.each(fixture.hashes)("hashes the bytes $bytes", ({ bytes, sha256 }) => {
    expect(createHash("sha256").update(bytesOf(bytes)).digest("hex")).toBe(sha256);
  });
});
