// The page's language: current code, the languages on offer, switching and formatting.
import dayjs from 'dayjs';
import { create } from 'zustand';

import { i18n } from '../engine';
import { friendlyKeyText } from '../utils/fallback';
import {
  FALLBACK_LANGUAGE,
  LANGUAGE_STATES_STORAGE_KEY,
  LANGUAGE_STORAGE_KEY,
  type LanguageInfo,
  availableLanguages,
  detectLanguage,
  textDirection,
} from '../languages';

/** What the language store needs of the rest of the page; set by the app at start. */
export interface LanguageHost {
  isShell: () => boolean;
  saveLanguagePreference: (language: string) => Promise<unknown>;
  updateMenuLanguage: (language: string) => Promise<unknown>;
  syncAppStoreLanguage: (language: string) => void;
  recordLanguageUse?: (language: string) => void;
}

let host: LanguageHost | null = null;
export function setLanguageHost(next: LanguageHost | null): void {
  host = next;
}

export interface I18nState {
  currentLanguage: string;
  availableLanguages: LanguageInfo[];
  isLoading: boolean;
  loadedResources: Record<string, Record<string, unknown>>;
  config: { fallbackLanguage: string; enableDetection: boolean; enablePersistence: boolean; cacheTimeout: number };
  setLanguage: (code: string) => Promise<void>;
  loadLanguageResource: (code: string) => Promise<void>;
  addLanguage: (language: LanguageInfo) => void;
  removeLanguage: (code: string) => void;
  updateLanguageProgress: (code: string, progress: number) => void;
  toggleLanguageEnabled: (code: string, enabled: boolean) => void;
  formatDate: (date: Date | string | number, pattern?: string) => string;
  formatNumber: (value: number, options?: Intl.NumberFormatOptions) => string;
  formatRelativeTime: (date: Date | string | number) => string;
  t: (key: string, options?: Record<string, unknown>) => string;
  getTextDirection: () => 'ltr' | 'rtl';
  isRTL: () => boolean;
}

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

function dayjsLocale(code: string): string {
  return code === 'en-US' ? 'en' : 'zh-cn';
}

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
      if (get().config.enablePersistence) {
        try {
          localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
          if (host?.isShell()) await host.saveLanguagePreference(code);
          console.info(`💾 [I18nStore] 语言偏好已保存: ${code}`);
        } catch (error) {
          console.warn('⚠️ [I18nStore] 保存语言偏好失败:', error);
        }
      }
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

  formatDate(date, pattern) {
    try {
      const code = get().currentLanguage;
      return dayjs(date)
        .locale(dayjsLocale(code))
        .format(pattern ?? (code === 'zh-CN' ? 'YYYY年MM月DD日' : 'MMM DD, YYYY'));
    } catch (error) {
      console.error('❌ [I18nStore] 日期格式化失败:', error);
      return new Date(date).toLocaleDateString();
    }
  },

  formatNumber(value, options) {
    try {
      return new Intl.NumberFormat(get().currentLanguage, options).format(value);
    } catch (error) {
      console.error('❌ [I18nStore] 数字格式化失败:', error);
      return String(value);
    }
  },

  formatRelativeTime(date) {
    try {
      return dayjs(date).locale(dayjsLocale(get().currentLanguage)).fromNow();
    } catch (error) {
      console.error('❌ [I18nStore] 相对时间格式化失败:', error);
      return new Date(date).toLocaleString();
    }
  },

  t(key, options) {
    try {
      const answer = String(i18n.t(key, options));
      if (answer === key && !i18n.exists(key)) return missingKeyText(key, get().currentLanguage, options);
      return answer;
    } catch (error) {
      console.error(`❌ [I18nStore] 翻译失败: ${key}`, error);
      return missingKeyText(key, get().currentLanguage, options);
    }
  },

  getTextDirection() {
    const code = get().currentLanguage;
    return get().availableLanguages.find((entry) => entry.code === code)?.direction ?? textDirection(code);
  },

  isRTL() {
    return get().getTextDirection() === 'rtl';
  },
}));

/** The missing-key fallback: the default value, the key in another language, a friendly text, "[key]". */
export function missingKeyText(key: string, language: string, options?: Record<string, unknown>): string {
  if (typeof options?.defaultValue === 'string') return options.defaultValue;
  for (const other of ['zh-CN', 'en-US'].filter((code) => code !== language)) {
    const found = i18n.getResource(other, 'common', key.includes(':') ? key.slice(key.indexOf(':') + 1) : key);
    if (typeof found === 'string') return found;
  }
  const friendly = friendlyKeyText(key);
  return friendly !== key ? friendly : `[${key}]`;
}

/** The store's `t`, for code outside components. */
export function translate(key: string, options?: Record<string, unknown>): string {
  return useI18nStore.getState().t(key, options);
}

export function tConn(key: string, options?: Record<string, unknown>): string {
  return translate(`connections:${key}`, options);
}
