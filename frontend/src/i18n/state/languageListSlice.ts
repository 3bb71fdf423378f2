// The languages on offer: added, removed, their progress and whether they are enabled.
import { LANGUAGE_STATES_STORAGE_KEY } from '../languages';
import type { I18nGet, I18nSet, I18nState } from './i18nStoreTypes';

export function languageListSlice(
  set: I18nSet,
  get: I18nGet,
): Pick<I18nState, 'addLanguage' | 'removeLanguage' | 'updateLanguageProgress' | 'toggleLanguageEnabled'> {
  return {
    addLanguage(language) {
      if (get().availableLanguages.some((entry) => entry.code === language.code)) {
        console.warn(`⚠️ [I18nStore] 语言已存在: ${language.code}`);
        return;
      }
      set((state) => ({ availableLanguages: [...state.availableLanguages, language] }));
    },

    removeLanguage(code) {
      if (code === get().currentLanguage || code === get().config.fallbackLanguage) {
        console.warn(`⚠️ [I18nStore] 不能删除当前语言或回退语言: ${code}`);
        return;
      }
      set((state) => {
        const loadedResources = { ...state.loadedResources };
        delete loadedResources[code];
        return { availableLanguages: state.availableLanguages.filter((entry) => entry.code !== code), loadedResources };
      });
    },

    updateLanguageProgress(code, progress) {
      const clamped = Math.min(100, Math.max(0, progress));
      set((state) => ({
        availableLanguages: state.availableLanguages.map((entry) =>
          entry.code === code ? { ...entry, progress: clamped } : entry,
        ),
      }));
    },

    toggleLanguageEnabled(code, enabled) {
      const next = get().availableLanguages.map((entry) => (entry.code === code ? { ...entry, enabled } : entry));
      set({ availableLanguages: next });
      try {
        localStorage.setItem(
          LANGUAGE_STATES_STORAGE_KEY,
          JSON.stringify(Object.fromEntries(next.map((entry) => [entry.code, entry.enabled]))),
        );
      } catch (error) {
        console.warn('⚠️ [I18nStore] 保存语言状态失败:', error);
      }
    },
  };
}
