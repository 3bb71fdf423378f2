// Guarded, time-limited language switches with typed errors, over the translation store.
import { useCallback, useRef, useState } from 'react';

import { useI18nStore, type LanguageInfo } from '@i18n';

import {
  neighbourLanguage,
  runLanguageSwitch,
  type LanguageSwitchError,
  type LanguageSwitchOptions,
} from './languageSwitch';

export {
  classifySwitchFailure,
  neighbourLanguage,
  type LanguageSwitchError,
  type LanguageSwitchErrorCode,
  type LanguageSwitchOptions,
} from './languageSwitch';

type Switch = (code: string, options?: LanguageSwitchOptions) => Promise<void>;

// The languages before and after the current one among the enabled, and the switches to them.
function useNeighbourSwitches(
  getEnabledLanguages: () => LanguageInfo[],
  currentLanguage: string,
  switchLanguage: Switch,
) {
  const getNextLanguage = useCallback(
    () => neighbourLanguage(getEnabledLanguages(), currentLanguage, 1),
    [getEnabledLanguages, currentLanguage],
  );
  const getPreviousLanguage = useCallback(
    () => neighbourLanguage(getEnabledLanguages(), currentLanguage, -1),
    [getEnabledLanguages, currentLanguage],
  );
  const switchToNext = useCallback(
    (options?: LanguageSwitchOptions) => {
      const next = getNextLanguage();
      return next ? switchLanguage(next, options) : Promise.resolve();
    },
    [getNextLanguage, switchLanguage],
  );
  const switchToPrevious = useCallback(
    (options?: LanguageSwitchOptions) => {
      const previous = getPreviousLanguage();
      return previous ? switchLanguage(previous, options) : Promise.resolve();
    },
    [getPreviousLanguage, switchLanguage],
  );
  return { getNextLanguage, getPreviousLanguage, switchToNext, switchToPrevious };
}

export function useLanguageSwitcher() {
  const currentLanguage = useI18nStore((state) => state.currentLanguage);
  const availableLanguages = useI18nStore((state) => state.availableLanguages);
  const storeLoading = useI18nStore((state) => state.isLoading);
  const [isSwitching, setSwitching] = useState(false);
  const [error, setError] = useState<LanguageSwitchError | null>(null);
  const lastTarget = useRef<{ code: string; options?: LanguageSwitchOptions } | null>(null);

  const getEnabledLanguages = useCallback(
    () => availableLanguages.filter((language) => language.enabled),
    [availableLanguages],
  );
  const getLanguageInfo = useCallback(
    (code: string) => availableLanguages.find((language) => language.code === code),
    [availableLanguages],
  );
  const isLanguageSupported = useCallback((code: string) => !!getLanguageInfo(code)?.enabled, [getLanguageInfo]);
  const canSwitchTo = useCallback(
    (code: string) => isLanguageSupported(code) && code !== currentLanguage,
    [isLanguageSupported, currentLanguage],
  );

  const switchLanguage = useCallback<Switch>(
    (code, options) => runLanguageSwitch(code, options, { setError, setSwitching, lastTarget }),
    [],
  );
  const neighbours = useNeighbourSwitches(getEnabledLanguages, currentLanguage, switchLanguage);
  const clearError = useCallback(() => setError(null), []);
  const retry = useCallback(() => {
    if (!error || !lastTarget.current) return Promise.resolve();
    return switchLanguage(lastTarget.current.code, lastTarget.current.options);
  }, [error, switchLanguage]);

  // Callers read the fields and call the functions; none keeps the object itself, so it is not memoised.
  return {
    currentLanguage,
    availableLanguages,
    isLoading: storeLoading || isSwitching,
    isSwitching,
    error,
    switchLanguage,
    switchToNext: neighbours.switchToNext,
    switchToPrevious: neighbours.switchToPrevious,
    getLanguageInfo,
    isLanguageSupported,
    getEnabledLanguages,
    clearError,
    retry,
    canSwitchTo,
    getNextLanguage: neighbours.getNextLanguage,
    getPreviousLanguage: neighbours.getPreviousLanguage,
  };
}
