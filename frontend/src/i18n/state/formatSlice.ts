// Dates, numbers and texts in the page's language.
import dayjs from 'dayjs';

import { i18n } from '../engine';
import { textDirection } from '../languages';
import { friendlyKeyText } from '../utils/fallback';
import type { I18nGet, I18nState } from './i18nStoreTypes';

function dayjsLocale(code: string): string {
  return code === 'en-US' ? 'en' : 'zh-cn';
}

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

export function formatSlice(
  get: I18nGet,
): Pick<I18nState, 'formatDate' | 'formatNumber' | 'formatRelativeTime' | 't' | 'getTextDirection' | 'isRTL'> {
  return {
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
  };
}
