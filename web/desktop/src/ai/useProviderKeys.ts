// The saved provider keys, kept in the operating system's credential store. One key
// operation at a time; a result that arrives after a newer operation or an unmount is dropped.

import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../bridge/bridge";
import { translate } from "../i18n/translate";
import { deleteProviderKeyCommand, readProviderKeys, saveProviderKeyCommand } from "./commands";
import { KEY_PROVIDERS, providerLabel, unsupportedKeyState, validateProviderKey, type ProviderKeyState } from "./providers";

export interface ProviderKeys {
  aiKeyState: ProviderKeyState;
  aiKeyBusy: boolean;
  aiKeyStatus: string;
  refreshAiProviderKeys: () => Promise<void>;
  saveProviderKey: (id: string, key: string) => Promise<boolean>;
  deleteProviderKey: (id: string) => Promise<void>;
  deleteAllProviderKeys: () => Promise<boolean>;
}

export function useProviderKeys(): ProviderKeys {
  const [aiKeyState, setKeyState] = useState<ProviderKeyState>(unsupportedKeyState);
  const [aiKeyBusy, setBusy] = useState(false);
  const [aiKeyStatus, setStatus] = useState("");
  const mounted = useRef(true);
  const busy = useRef(false);
  const counter = useRef(0);
  const latestState = useRef(aiKeyState);
  latestState.current = aiKeyState;

  useEffect(() => {
    mounted.current = true;
    const mine = ++counter.current;
    readProviderKeys().then(
      (state) => {
        if (mounted.current && counter.current === mine) setKeyState(state);
      },
      (failure) => {
        if (mounted.current && counter.current === mine) setStatus(failureText(failure) || translate("aiKeys.readFailed"));
      },
    );
    return () => {
      mounted.current = false;
      counter.current += 1;
    };
  }, []);

  // Runs one key operation; `apply` is called only while its result is still wanted.
  const operate = useCallback(async <T>(work: (live: () => boolean) => Promise<T>, fallback: T): Promise<T> => {
    if (!mounted.current || busy.current) return fallback;
    busy.current = true;
    setBusy(true);
    const mine = ++counter.current;
    const live = () => mounted.current && counter.current === mine;
    try {
      return await work(live);
    } finally {
      busy.current = false;
      if (live()) setBusy(false);
    }
  }, []);

  const refreshAiProviderKeys = useCallback(
    () =>
      operate(async (live) => {
        try {
          const state = await readProviderKeys();
          if (live()) {
            setKeyState(state);
            setStatus(state.message);
          }
        } catch (failure) {
          if (live()) setStatus(failureText(failure));
        }
      }, undefined),
    [operate],
  );

  const saveProviderKey = useCallback(
    (id: string, key: string) => {
      if (!mounted.current || busy.current) return Promise.resolve(false);
      const check = validateProviderKey(id, key);
      if (!check.valid) {
        setStatus(check.message);
        return Promise.resolve(false);
      }
      return operate(async (live) => {
        try {
          const state = await saveProviderKeyCommand(id, key);
          if (!live()) return false;
          setKeyState(state);
          setStatus(translate("aiKeys.saved", { provider: providerLabel(id) }));
          return true;
        } catch (failure) {
          if (live()) setStatus(failureText(failure));
          return false;
        }
      }, false);
    },
    [operate],
  );

  const deleteProviderKey = useCallback(
    (id: string) =>
      operate(async (live) => {
        try {
          const state = await deleteProviderKeyCommand(id);
          if (!live()) return;
          setKeyState(state);
          setStatus(translate("aiKeys.removed", { provider: providerLabel(id) }));
        } catch (failure) {
          if (live()) setStatus(failureText(failure));
        }
      }, undefined),
    [operate],
  );

  const deleteAllProviderKeys = useCallback(() => {
    if (!mounted.current || busy.current) return Promise.resolve(false);
    const saved = KEY_PROVIDERS.filter((row) => latestState.current.providers.some((p) => p.id === row.id && p.hasKey));
    if (saved.length === 0) {
      setStatus(translate("aiKeys.noneToRemove"));
      return Promise.resolve(false);
    }
    return operate(async (live) => {
      try {
        for (const row of saved) await deleteProviderKeyCommand(row.id);
        const state = await readProviderKeys();
        if (!live()) return false;
        setKeyState(state);
        setStatus(translate("aiKeys.allRemoved"));
        return true;
      } catch (failure) {
        const text = failureText(failure) || translate("aiKeys.removeAllFailed");
        try {
          const state = await readProviderKeys();
          if (live()) setKeyState(state);
        } catch {
          // The failure above is what the user needs to see.
        }
        if (live()) setStatus(text);
        return false;
      }
    }, false);
  }, [operate]);

  return { aiKeyState, aiKeyBusy, aiKeyStatus, refreshAiProviderKeys, saveProviderKey, deleteProviderKey, deleteAllProviderKeys };
}
