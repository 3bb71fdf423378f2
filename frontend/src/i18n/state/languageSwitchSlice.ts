// Switching the page's language: the engine, the page's attributes, the saved choice, the menu.
import { i18n } from '../engine';
import { LANGUAGE_STORAGE_KEY } from '../languages';
import { languageHost, type I18nGet, type I18nSet, type I18nState } from './i18nStoreTypes';

const RECENT_LANGUAGES_KEY = 'i18n-recent-languages';

/** Moves `code` to the front of the recent languages (at most five). */
export function recordLanguageUse(code: string): void {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(RECENT_LANGUAGES_KEY) ?? '[]');
    const recent = (Array.isArray(stored) ? stored : []).filter((entry) => entry !== code);
    localStorage.setItem(RECENT_LANGUAGES_KEY, JSON.stringify([code, ...recent].slice(0, 5)));
  } catch (error) {
    console.warn('Failed to save recent languages:', error);
  }
}

// The choice is kept where the page and the shell read it at the next start.
async function saveLanguageChoice(code: string): Promise<void> {
  const host = languageHost();
  try {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
    if (host?.isShell()) await host.saveLanguagePreference(code);
    console.info(`💾 [I18nStore] 语言偏好已保存: ${code}`);
  } catch (error) {
    console.warn('⚠️ [I18nStore] 保存语言偏好失败:', error);
  }
}

// The rest of the page follows: the recent list, the app store and, a moment later, the menu.
function tellPage(code: string): void {
  const host = languageHost();
  recordLanguageUse(code);
  host?.recordLanguageUse?.(code);
  try {
    host?.syncAppStoreLanguage(code);
  } catch (error) {
    console.warn('⚠️ [I18nStore] 同步 AppStore 语言失败:', error);
  }
  if (host?.isShell()) {
    const menuHost = host;
    setTimeout(() => {
      menuHost
        .updateMenuLanguage(code)
        .catch((error: unknown) => console.warn('⚠️ [I18nStore] 更新菜单语言失败:', error));
    }, 100);
  }
}

export function languageSwitchSlice(
  set: I18nSet,
  get: I18nGet,
): Pick<I18nState, 'setLanguage' | 'loadLanguageResource'> {
  return {
    async setLanguage(code) {
      const entry = get().availableLanguages.find((language) => language.code === code);
      if (!entry || !entry.enabled) throw new Error(`Language ${code} is not supported or enabled`);
      const previous = get().currentLanguage;
      if (code === previous) return;
      console.info(`🌐 [I18nStore] 切换语言: ${previous} -> ${code}`);
      set({ isLoading: true });
      try {
        await i18n.changeLanguage(code);
        set({ currentLanguage: code, isLoading: false });
        // The page's language attribute follows its texts at once, not after the save below.
        document.documentElement.lang = code;
        document.documentElement.dir = entry.direction;
        if (get().config.enablePersistence) await saveLanguageChoice(code);
        tellPage(code);
      } catch (error) {
        console.error('❌ [I18nStore] 语言切换失败:', error);
        set({ isLoading: false });
        throw error instanceof Error ? error : new Error(`Failed to switch language to ${code}`);
      }
    },

    async loadLanguageResource(code) {
      if (get().loadedResources[code]) return;
      try {
        // The engine has loaded the current language already; only another one is fetched here.
        if (!i18n.hasResourceBundle(code, 'common')) await i18n.loadLanguages(code);
        const bundle = i18n.getResourceBundle(code, 'common') as Record<string, unknown> | undefined;
        set((state) => ({ loadedResources: { ...state.loadedResources, [code]: { common: bundle ?? {} } } }));
      } catch (error) {
        console.error(`❌ [I18nStore] 语言资源加载失败: ${code}`, error);
        throw error;
      }
    },
  };
}
