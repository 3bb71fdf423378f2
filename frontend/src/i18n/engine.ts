// The translation engine: one i18next instance for the page. It starts from the build's merged
// first-screen texts of the language (and of the fallback language); every other namespace is
// fetched from "/locales/<code>/<namespace>.json" when asked for.
import i18next, { type i18n as I18nInstance } from 'i18next';
import HttpBackend from 'i18next-http-backend';
import { initReactI18next } from 'react-i18next';

import {
  CORE_NAMESPACES,
  DEFAULT_NAMESPACE,
  FALLBACK_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  NAMESPACES,
  SUPPORTED_LANGUAGES,
  type LanguageCode,
  detectLanguage,
  isSupportedLanguage,
} from './languages';
import { requestTranslationFile } from './loader';

export const i18n: I18nInstance = i18next.createInstance();

type CoreTexts = Record<string, Record<string, unknown>>;

const CORE_TEXT_MODULES: Readonly<Record<LanguageCode, () => Promise<{ default: CoreTexts }>>> = {
  'zh-CN': () => import('virtual:core-texts/zh-CN'),
  'en-US': () => import('virtual:core-texts/en-US'),
};
const coreTextLoads = new Map<LanguageCode, Promise<CoreTexts>>();

/** The first-screen namespaces of `code`, imported once; a failed import can be retried. */
export function loadCoreTexts(code: LanguageCode): Promise<CoreTexts> {
  let load = coreTextLoads.get(code);
  if (!load) {
    load = CORE_TEXT_MODULES[code]().then((module) => module.default);
    load.catch(() => coreTextLoads.delete(code));
    coreTextLoads.set(code, load);
  }
  return load;
}

/** The languages a lookup in `code` reads: its own texts, then the fallback language's. */
function lookupLanguages(code: LanguageCode): LanguageCode[] {
  return code === FALLBACK_LANGUAGE ? [code] : [code, FALLBACK_LANGUAGE];
}

/** Starts the imports the start-up will most likely need, before its language is settled. */
export function prefetchCoreTexts(): void {
  for (const code of lookupLanguages(detectLanguage())) void loadCoreTexts(code).catch(() => undefined);
}

let initialised = false;
let running: Promise<void> | null = null;

function migrateStoredCode(): void {
  try {
    const stored = localStorage.getItem(LANGUAGE_STORAGE_KEY);
    const migrated = stored === 'zh' ? 'zh-CN' : stored === 'en' ? 'en-US' : null;
    if (migrated) {
      localStorage.setItem(LANGUAGE_STORAGE_KEY, migrated);
      console.info(`🔄 [i18n] 迁移语言代码: ${stored} -> ${migrated}`);
    }
  } catch {
    // Web storage that cannot be used is ignored.
  }
}

/** Starts the engine once; concurrent callers share one start, a failed start can be retried. */
export function initI18n(language?: string): Promise<void> {
  if (initialised) return Promise.resolve();
  if (running) return running;
  running = (async () => {
    migrateStoredCode();
    const detected = detectLanguage();
    const chosen = language && isSupportedLanguage(language) ? language : detected;
    if (language) {
      try {
        localStorage.setItem(LANGUAGE_STORAGE_KEY, chosen);
      } catch {
        // ignored
      }
    }
    i18n.on('failedLoading', (lng: string, ns: string, message: string) => {
      console.warn(`⚠️ [i18n] Failed to load namespace "${ns}" for language "${lng}": ${message}`);
    });
    const languages = lookupLanguages(chosen);
    const resources: Record<string, CoreTexts> = {};
    const bundles = await Promise.all(
      languages.map((code) =>
        loadCoreTexts(code).catch((error: unknown) => {
          // The engine then fetches the namespaces one by one, as for any other language.
          console.warn(`⚠️ [i18n] Failed to load the first screen's texts for "${code}":`, error);
          return null;
        }),
      ),
    );
    languages.forEach((code, index) => {
      const bundle = bundles[index];
      if (bundle) resources[code] = bundle;
    });
    // With the texts at hand the engine starts synchronously and fetches nothing.
    await i18n
      .use(HttpBackend)
      .use(initReactI18next)
      .init({
        lng: chosen,
        fallbackLng: FALLBACK_LANGUAGE,
        supportedLngs: [...SUPPORTED_LANGUAGES],
        nonExplicitSupportedLngs: false,
        load: 'currentOnly',
        resources,
        initAsync: false,
        // The first screen waits for the core namespaces only; the rest follow in the background.
        ns: [...CORE_NAMESPACES],
        defaultNS: DEFAULT_NAMESPACE,
        fallbackNS: false,
        partialBundledLanguages: true,
        // Texts are rendered as React text, never as HTML, so values need no HTML escaping.
        interpolation: { escapeValue: false },
        pluralSeparator: '_',
        contextSeparator: '_',
        keySeparator: '.',
        nsSeparator: ':',
        saveMissing: false,
        returnNull: false,
        backend: {
          loadPath: (languages: string[], namespaces: string[]) => {
            const code = languages[0] === 'zh' ? 'zh-CN' : languages[0] === 'en' ? 'en-US' : languages[0];
            return `/locales/${code}/${namespaces[0]}.json`;
          },
          allowMultiLoading: false,
          request: requestTranslationFile,
        },
        react: {
          bindI18n: 'languageChanged',
          bindI18nStore: '',
          transEmptyNodeValue: '',
          transKeepBasicHtmlNodesFor: ['br', 'strong', 'i', 'em'],
          useSuspense: false,
        },
      });
    initialised = true;
  })().catch((error: unknown) => {
    running = null;
    console.error('Failed to initialize i18next:', error);
    throw error;
  });
  return running;
}

/** Loads the namespaces the first screen did not wait for, then the other language, so that later
 * screens and a language switch need no fetch. The page calls it once its first screen is drawn. */
export function preloadRemainingTranslations(): Promise<void> {
  if (!running) return Promise.resolve();
  return running
    .then(async () => {
      const rest = NAMESPACES.filter((namespace) => !CORE_NAMESPACES.includes(namespace));
      await i18n.loadNamespaces(rest);
      const current = i18n.language;
      const others = SUPPORTED_LANGUAGES.filter((code) => code !== current);
      for (const code of others) {
        const bundle = await loadCoreTexts(code).catch(() => null);
        if (!bundle) continue;
        for (const [namespace, tree] of Object.entries(bundle))
          if (!i18n.hasResourceBundle(code, namespace)) i18n.addResourceBundle(code, namespace, tree);
      }
      await i18n.loadLanguages(others);
    })
    .catch((error: unknown) => console.warn('⚠️ [i18n] Smart preload failed:', error));
}

export function isI18nInitialised(): boolean {
  return initialised;
}
