// One guarded, time-limited language switch over the translation store, and the typed error of
// one that failed.
import type { MutableRefObject } from 'react';

import { logger } from '@core';
import { useI18nStore, type LanguageInfo } from '@i18n';

export type LanguageSwitchErrorCode = 'UNSUPPORTED_LANGUAGE' | 'SWITCH_FAILED' | 'NETWORK_ERROR' | 'LOAD_FAILED';

export interface LanguageSwitchError {
  code: LanguageSwitchErrorCode;
  message: string;
  language: string;
  originalError?: unknown;
}

export interface LanguageSwitchOptions {
  preserveState?: boolean;
  showLoadingIndicator?: boolean;
  timeout?: number;
  onSuccess?: (code: string) => void;
  onError?: (error: LanguageSwitchError) => void;
  onStart?: (code: string) => void;
}

const DEFAULT_OPTIONS: Required<LanguageSwitchOptions> = {
  preserveState: true,
  showLoadingIndicator: true,
  timeout: 5000,
  onSuccess: () => {},
  onError: () => {},
  onStart: () => {},
};

const TAG = '[useLanguageSwitcher]';

/** The typed error of a failed switch, from the failure's text. */
export function classifySwitchFailure(code: string, failure: unknown, timeout: number): LanguageSwitchError {
  const text = failure instanceof Error ? failure.message : String(failure);
  if (text.toLowerCase().includes('timeout'))
    return {
      code: 'NETWORK_ERROR',
      message: `Language switch timed out after ${timeout}ms`,
      language: code,
      originalError: failure,
    };
  if (text.toLowerCase().includes('load'))
    return {
      code: 'LOAD_FAILED',
      message: `Failed to load language resources for "${code}"`,
      language: code,
      originalError: failure,
    };
  return {
    code: 'SWITCH_FAILED',
    message: `Failed to switch to language "${code}"`,
    language: code,
    originalError: failure,
  };
}

/** The neighbour of `current` among `enabled`, wrapping around; an absent current gives the first or last. */
export function neighbourLanguage(enabled: readonly LanguageInfo[], current: string, step: 1 | -1): string | null {
  if (enabled.length === 0) return null;
  const at = enabled.findIndex((language) => language.code === current);
  if (at < 0) return (step === 1 ? enabled[0] : enabled[enabled.length - 1])!.code;
  return enabled[(at + step + enabled.length) % enabled.length]!.code;
}

export interface SwitchState {
  setError(error: LanguageSwitchError | null): void;
  setSwitching(switching: boolean): void;
  lastTarget: MutableRefObject<{ code: string; options?: LanguageSwitchOptions } | null>;
}

export async function runLanguageSwitch(
  code: string,
  options: LanguageSwitchOptions | undefined,
  { setError, setSwitching, lastTarget }: SwitchState,
): Promise<void> {
  const merged = { ...DEFAULT_OPTIONS, ...options };
  setError(null);
  lastTarget.current = { code, options };
  const known = useI18nStore.getState().availableLanguages.find((language) => language.code === code);
  if (!known?.enabled) {
    const failure: LanguageSwitchError = {
      code: 'UNSUPPORTED_LANGUAGE',
      message: `Language "${code}" is not supported or enabled`,
      language: code,
    };
    logger.warn(`${TAG} ${failure.message}`);
    setError(failure);
    merged.onError(failure);
    return;
  }
  if (code === useI18nStore.getState().currentLanguage) {
    logger.debug(`${TAG} 已是当前语言: ${code}`);
    merged.onSuccess(code);
    return;
  }
  setSwitching(true);
  merged.onStart(code);
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    await Promise.race([
      useI18nStore.getState().setLanguage(code),
      new Promise<never>((_, reject) => {
        timer = setTimeout(
          () => reject(new Error(`Language switch timeout after ${merged.timeout}ms`)),
          merged.timeout,
        );
      }),
    ]);
    logger.info(`${TAG} 语言已切换: ${code}`);
    merged.onSuccess(code);
  } catch (failure) {
    const typed = classifySwitchFailure(code, failure, merged.timeout);
    logger.error(`${TAG} ${typed.message}`, failure);
    setError(typed);
    merged.onError(typed);
  } finally {
    clearTimeout(timer);
    setSwitching(false);
  }
}
