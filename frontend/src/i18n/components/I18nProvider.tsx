// Decides the start-up language and brings the translation engine up; renders its children at
// once (the loading screen covers the page until start-up is done).
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';

import { i18n, initI18n, prefetchCoreTexts } from '../engine';
import { LANGUAGE_STORAGE_KEY, isSupportedLanguage, normalizeLanguageCode } from '../languages';
import { useI18nStore } from '../state/useI18nStore';

/** Where the provider asks the back end for its language setting (inside the shell only). */
export interface I18nStartupSource {
  isShell: () => boolean;
  backEndLanguage: () => Promise<string | undefined>;
}

let startup: Promise<void> | null = null;

// Named moments in the page's timeline, beside the start-up's own (the start-up benchmark prints them).
function mark(name: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`page: ${name}`);
}

async function storedLanguage(): Promise<string | undefined> {
  try {
    const code = normalizeLanguageCode(localStorage.getItem(LANGUAGE_STORAGE_KEY));
    return isSupportedLanguage(code) ? code : undefined;
  } catch {
    return undefined;
  }
}

/** The store takes the engine's language and loads its texts. */
export async function initI18nStore(): Promise<void> {
  const language = i18n.resolvedLanguage ?? i18n.language;
  if (isSupportedLanguage(language)) {
    useI18nStore.setState({ currentLanguage: language });
    document.documentElement.lang = language;
  }
  const store = useI18nStore.getState();
  try {
    await store.loadLanguageResource(store.currentLanguage);
  } catch (error) {
    console.error('❌ [I18nStore] 初始化失败:', error);
    throw error;
  }
}

/** Runs the start-up once per page; later calls share it. */
export function startI18n(defaultLanguage?: string, source?: I18nStartupSource): Promise<void> {
  if (startup) return startup;
  startup = (async () => {
    console.info('🚀 [I18nProvider] 开始初始化国际化系统');
    // The detected language's texts load while the stored or the back end's choice is read.
    prefetchCoreTexts();
    let candidate = defaultLanguage ?? (await storedLanguage());
    if (source?.isShell()) {
      const asked = source.backEndLanguage().then(
        (fromBackEnd) => {
          console.info('✅ [I18nProvider] 从后端加载语言设置:', fromBackEnd);
          return fromBackEnd;
        },
        (error: unknown) => {
          console.warn('⚠️ [I18nProvider] 从后端加载语言设置失败，使用默认语言:', error);
          return undefined;
        },
      );
      // A stored choice wins over the back end's, so the start need not wait for its answer.
      if (!candidate) {
        const fromBackEnd = await asked;
        if (isSupportedLanguage(fromBackEnd)) candidate = fromBackEnd;
      }
    }
    try {
      mark('language chosen');
      await initI18n(candidate);
      await initI18nStore();
      mark('first texts loaded');
    } catch (error) {
      console.error('❌ [I18nProvider] 核心初始化失败:', error);
      console.warn(
        '⚠️ [I18nProvider] 初始化时发生错误，应用将以降级模式运行:',
        error instanceof Error ? error.message : error,
      );
    }
  })();
  return startup;
}

export interface I18nProviderProps {
  defaultLanguage?: string;
  source?: I18nStartupSource;
  children: ReactNode;
}

/** Resolves when the start-up of the translations has finished (or failed into degraded mode). */
export function whenI18nReady(): Promise<void> {
  return startup ?? startI18n();
}

export function I18nProvider({ defaultLanguage, source, children }: I18nProviderProps) {
  // Started during the first render (once per page), so that it precedes every child's effects.
  void startI18n(defaultLanguage, source);
  return <I18nextProvider i18n={i18n}>{children}</I18nextProvider>;
}
