// Builds the providers and mounts the page into "root".
import dayjs from 'dayjs';
import 'dayjs/locale/en';
import 'dayjs/locale/zh-cn';
import duration from 'dayjs/plugin/duration';
import relativeTime from 'dayjs/plugin/relativeTime';
import timezone from 'dayjs/plugin/timezone';
import utc from 'dayjs/plugin/utc';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';

import { TooltipProvider } from '@components';
import {
  afterFirstScreen,
  beginFirstScreen,
  isShellEnvironment,
  logger,
  markStartup,
  startLogging,
  useAppStore,
} from '@core';
import {
  I18nProvider,
  preloadRemainingTranslations,
  setLanguageHost,
  startI18n,
  whenI18nReady,
  type I18nStartupSource,
} from '@i18n';
import { ThemeProvider, applyDefaultFontStacks } from '@theme';

import { AppApi } from './api/appApi';
import { App, beginStartupCalls } from './App';
import { takeFirstScreenFrame } from './firstScreenFrame';

dayjs.extend(relativeTime);
dayjs.extend(duration);
dayjs.extend(utc);
dayjs.extend(timezone);
dayjs.locale('zh-cn');

setLanguageHost({
  isShell: isShellEnvironment,
  saveLanguagePreference: (language) => AppApi.saveLanguagePreference(language),
  updateMenuLanguage: (language) => AppApi.updateMenuLanguage(language),
  syncAppStoreLanguage: (language) => useAppStore.getState().setLanguage(language),
});

const i18nSource: I18nStartupSource = {
  isShell: isShellEnvironment,
  backEndLanguage: AppApi.backEndLanguage,
};

export function mount(element: HTMLElement): void {
  beginFirstScreen();
  startLogging();
  logger.info('🚀 Tessaline 启动中...');
  // The start-up's calls go out before the first render, which takes a while on a slow machine.
  void startI18n(undefined, i18nSource);
  beginStartupCalls();
  // What the first screen does not read loads once it is drawn (and the translations' start is over).
  void afterFirstScreen()
    .then(() => whenI18nReady())
    .then(preloadRemainingTranslations);
  applyDefaultFontStacks();
  takeFirstScreenFrame(element);
  markStartup('first render asked for');
  createRoot(element).render(
    <StrictMode>
      <I18nProvider source={i18nSource}>
        <ThemeProvider defaultTheme="system" storageKey="tessaline-ui-theme">
          <TooltipProvider delayDuration={300}>
            <BrowserRouter>
              <App />
            </BrowserRouter>
          </TooltipProvider>
        </ThemeProvider>
      </I18nProvider>
    </StrictMode>,
  );
}
