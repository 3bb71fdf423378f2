// `useTranslation(namespace)`: the store's `t` with the namespace bound, re-rendering when the
// language changes.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';

import { i18n } from '../engine';
import type { Namespace } from '../languages';
import { lookUp } from '../lookup';
import { missingKeyText, useI18nStore } from '../state/useI18nStore';

export type TranslateFunction = (key: string, options?: Record<string, unknown>) => string;

// The engine's language changes (a language pack's import announces one with the same language)
// re-render every user through one listener on the engine: the engine's own hook costs each of
// the first screen's components a listener and a copy of the engine object.
let engineRevision = 0;
const revisionListeners = new Set<() => void>();
let listening = false;

function subscribeToEngine(listener: () => void): () => void {
  if (!listening) {
    listening = true;
    i18n.on('languageChanged', () => {
      engineRevision += 1;
      for (const notify of [...revisionListeners]) notify();
    });
  }
  revisionListeners.add(listener);
  return () => void revisionListeners.delete(listener);
}

const currentRevision = (): number => engineRevision;

export function useTranslation(namespace?: Namespace) {
  const revision = useSyncExternalStore(subscribeToEngine, currentRevision);
  const name = namespace ?? 'common';
  // A namespace the engine has not loaded yet is asked for, and its texts shown once it is in.
  const [, setLoads] = useState(0);
  const loaded = i18n.isInitialized && i18n.hasLoadedNamespace(name);
  useEffect(() => {
    if (loaded || !i18n.isInitialized) return;
    let live = true;
    i18n
      .loadNamespaces(name)
      .then(() => {
        if (live) setLoads((count) => count + 1);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [name, loaded, revision]);
  const language = useI18nStore((state) => state.currentLanguage);
  const isLoading = useI18nStore((state) => state.isLoading);
  const t = useCallback<TranslateFunction>(
    (key, options) => {
      const qualified = key.includes(':') || !namespace ? key : `${namespace}:${key}`;
      try {
        const answer = lookUp(qualified, options);
        if (answer === null) {
          const fallback = missingKeyText(key, language, options);
          if (fallback === `[${key}]`) {
            console.warn(`⚠️ [useTranslation] 翻译键缺失: ${qualified}`, { language, context: options?.context });
          }
          return fallback;
        }
        return answer;
      } catch (error) {
        console.error(`❌ [useTranslation] 翻译处理失败: ${key}`, error);
        return typeof options?.defaultValue === 'string' ? options.defaultValue : key;
      }
    },
    // `language` re-creates `t` so that memoised children relabel.
    [namespace, language],
  );
  return {
    t,
    language,
    isLoading,
    ready: !isLoading && loaded,
    i18n: { language },
  };
}

export const useCommonTranslation = () => useTranslation('common');
export const useSettingsTranslation = () => useTranslation('settings');
export const useMenuTranslation = () => useTranslation('menu');
export const useDataTranslation = () => useTranslation('data');
export const useConnectionsTranslation = () => useTranslation('connections');
export const useQueryTranslation = () => useTranslation('query');
export const useUpdaterTranslation = () => useTranslation('updater');
export const useDataBrowserTranslation = () => useTranslation('dataBrowser');
export const useContextMenuTranslation = () => useTranslation('contextMenu');
export const useDatabaseExplorerTranslation = () => useTranslation('databaseExplorer');
export const useNotificationsTranslation = () => useTranslation('notifications');
export const useIotdbTranslation = () => useTranslation('iotdb');
