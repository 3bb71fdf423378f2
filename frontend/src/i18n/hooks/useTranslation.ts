// `useTranslation(namespace)`: the store's `t` with the namespace bound, re-rendering when the
// language changes.
import { useCallback } from 'react';
import { useTranslation as useEngineTranslation } from 'react-i18next';

import type { Namespace } from '../languages';
import { lookUp } from '../lookup';
import { missingKeyText, useI18nStore } from '../state/useI18nStore';

export type TranslateFunction = (key: string, options?: Record<string, unknown>) => string;

export function useTranslation(namespace?: Namespace) {
  const { i18n } = useEngineTranslation(namespace ?? 'common');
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
    ready: !isLoading && i18n.hasLoadedNamespace(namespace ?? 'common'),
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
