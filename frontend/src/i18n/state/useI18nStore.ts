// The page's language: current code, the languages on offer, switching and formatting.
import { create } from 'zustand';

import { FALLBACK_LANGUAGE, availableLanguages, detectLanguage } from '../languages';
import { formatSlice } from './formatSlice';
import type { I18nState } from './i18nStoreTypes';
import { languageListSlice } from './languageListSlice';
import { languageSwitchSlice } from './languageSwitchSlice';

export { setLanguageHost, type I18nState, type LanguageHost } from './i18nStoreTypes';
export { recordLanguageUse } from './languageSwitchSlice';
export { missingKeyText } from './formatSlice';

export const useI18nStore = create<I18nState>()((set, get) => ({
  currentLanguage: detectLanguage(),
  availableLanguages: availableLanguages(),
  isLoading: false,
  loadedResources: {},
  config: {
    fallbackLanguage: FALLBACK_LANGUAGE,
    enableDetection: true,
    enablePersistence: true,
    cacheTimeout: 86_400_000,
  },
  ...languageSwitchSlice(set, get),
  ...languageListSlice(set, get),
  ...formatSlice(get),
}));

/** The store's `t`, for code outside components. */
export function translate(key: string, options?: Record<string, unknown>): string {
  return useI18nStore.getState().t(key, options);
}

export function tConn(key: string, options?: Record<string, unknown>): string {
  return translate(`connections:${key}`, options);
}
