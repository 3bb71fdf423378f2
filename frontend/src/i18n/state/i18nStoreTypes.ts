// The language store's members, and what it needs of the rest of the page.
import type { StoreApi } from 'zustand';

import type { LanguageInfo } from '../languages';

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
export function languageHost(): LanguageHost | null {
  return host;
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

export type I18nSet = StoreApi<I18nState>['setState'];
export type I18nGet = () => I18nState;
