// The languages the page speaks, how a language code is normalised, and how the start-up
// language is detected.
export type LanguageCode = 'zh-CN' | 'en-US';

export const SUPPORTED_LANGUAGES: readonly LanguageCode[] = ['zh-CN', 'en-US'];
/** The one fallback language of the page (the loading screen uses the same rule). */
export const FALLBACK_LANGUAGE: LanguageCode = 'en-US';
export const LANGUAGE_STORAGE_KEY = 'i18nextLng';
export const LANGUAGE_STATES_STORAGE_KEY = 'i18n-language-states';

/** The translation namespaces, in engine order; the first thirteen are the loader's core set. */
export const NAMESPACES = [
  'common',
  'navigation',
  'connections',
  'query',
  'settings',
  'errors',
  'dateTime',
  'menu',
  'visualization',
  'logs',
  'tests',
  'utils',
  'data',
  'chart',
  'chartType',
  'contextMenu',
  'dashboard',
  'dataBrowser',
  'dataGenerator',
  'dataType',
  'databaseExplorer',
  'diagnostics',
  'embeddedServer',
  'export',
  'extension',
  'filter',
  'font',
  'globalSearch',
  'itemType',
  'notifications',
  'port',
  'retentionPolicy',
  's3',
  'shortcuts',
  'statistics',
  'status',
  'tabs',
  'theme',
  'updater',
  'userGuide',
  'versionDetection',
  'iotdb',
] as const;
export type Namespace = (typeof NAMESPACES)[number];
// What the first screen (the workbench: toolbar, explorer, tab strip) reads is loaded before it paints.
export const CORE_NAMESPACES: readonly Namespace[] = [...NAMESPACES.slice(0, 13), 'databaseExplorer', 'tabs'];
export const DEFAULT_NAMESPACE: Namespace = 'common';

export interface LanguageInfo {
  code: string;
  name: string;
  nativeName: string;
  direction: 'ltr' | 'rtl';
  region: string;
  flag: string;
  enabled: boolean;
  progress: number;
}

const BUILT_IN_LANGUAGES: readonly LanguageInfo[] = [
  {
    code: 'zh-CN',
    name: '简体中文',
    nativeName: '简体中文',
    direction: 'ltr',
    region: 'CN',
    flag: '🇨🇳',
    enabled: true,
    progress: 100,
  },
  {
    code: 'en-US',
    name: 'English (US)',
    nativeName: 'English (US)',
    direction: 'ltr',
    region: 'US',
    flag: '🇺🇸',
    enabled: true,
    progress: 100,
  },
];

function storedLanguageStates(): Record<string, boolean> {
  try {
    const text = globalThis.localStorage?.getItem(LANGUAGE_STATES_STORAGE_KEY);
    const parsed: unknown = text ? JSON.parse(text) : null;
    return parsed && typeof parsed === 'object' ? (parsed as Record<string, boolean>) : {};
  } catch {
    return {};
  }
}

/** The built-in languages with the enabled flags kept in web storage. */
export function availableLanguages(): LanguageInfo[] {
  const states = storedLanguageStates();
  return BUILT_IN_LANGUAGES.map((language) => ({
    ...language,
    enabled: typeof states[language.code] === 'boolean' ? (states[language.code] as boolean) : language.enabled,
  }));
}

const CODE_TABLE: Readonly<Record<string, string>> = {
  zh: 'zh-CN',
  'zh-cn': 'zh-CN',
  'zh-hans': 'zh-CN',
  'zh-hans-cn': 'zh-CN',
  'zh-tw': 'zh-TW',
  'zh-hant': 'zh-TW',
  'zh-hant-tw': 'zh-TW',
  en: 'en-US',
  'en-us': 'en-US',
  'en-gb': 'en-GB',
  ja: 'ja-JP',
  'ja-jp': 'ja-JP',
  ko: 'ko-KR',
  'ko-kr': 'ko-KR',
  fr: 'fr-FR',
  'fr-fr': 'fr-FR',
  de: 'de-DE',
  'de-de': 'de-DE',
  es: 'es-ES',
  'es-es': 'es-ES',
  it: 'it-IT',
  'it-it': 'it-IT',
  pt: 'pt-BR',
  'pt-br': 'pt-BR',
  'pt-pt': 'pt-PT',
  ru: 'ru-RU',
  'ru-ru': 'ru-RU',
  ar: 'ar-SA',
  'ar-sa': 'ar-SA',
};

export function isSupportedLanguage(code: string | null | undefined): code is LanguageCode {
  return SUPPORTED_LANGUAGES.includes(code as LanguageCode);
}

/** Normalises a language tag to a code; the answer may be an unsupported code. */
export function normalizeLanguageCode(input: string | null | undefined): string {
  if (!input) return '';
  const normalised = input.trim().toLowerCase().split(/[.@]/)[0]!.replace(/_/g, '-');
  if (!normalised) return '';
  const mapped = CODE_TABLE[normalised];
  if (mapped && isSupportedLanguage(mapped)) return mapped;
  const base = CODE_TABLE[normalised.split('-')[0] ?? ''];
  if (base && isSupportedLanguage(base)) return base;
  if (isSupportedLanguage(input)) return input;
  return normalised;
}

function readStoredLanguage(): string | null {
  try {
    return globalThis.localStorage?.getItem(LANGUAGE_STORAGE_KEY) ?? null;
  } catch (error) {
    console.warn('Failed to read language from localStorage:', error);
    return null;
  }
}

/** Stored choice, then the browser's languages, then the document's, then the fallback. */
export function detectLanguage(): LanguageCode {
  const stored = normalizeLanguageCode(readStoredLanguage());
  if (isSupportedLanguage(stored)) return stored;
  const candidates: string[] = [];
  if (typeof navigator !== 'undefined') {
    if (navigator.language) candidates.push(navigator.language);
    candidates.push(...(navigator.languages ?? []));
  }
  if (typeof document !== 'undefined' && document.documentElement.lang) candidates.push(document.documentElement.lang);
  for (const candidate of candidates) {
    const code = normalizeLanguageCode(candidate);
    if (isSupportedLanguage(code)) return code;
  }
  return FALLBACK_LANGUAGE;
}

/** "rtl" for Arabic, Hebrew, Persian, Urdu and Yiddish. */
export function textDirection(code: string): 'ltr' | 'rtl' {
  return ['ar', 'he', 'fa', 'ur', 'yi'].includes(code.split('-')[0] ?? '') ? 'rtl' : 'ltr';
}
