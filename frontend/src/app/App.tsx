// The root component: runs the start-up stages once per page, applies the accessibility and
// density preferences to the body, then shows the routed content.
import dayjs from 'dayjs';
import { useEffect, useRef, useState } from 'react';

import { AppErrorBoundary, DialogHost, DialogProvider, Toaster } from '@components';
import {
  errorLogger,
  firstScreenCommitted,
  initializeEnvironment,
  logger,
  markStartup,
  syncLoggerWithPreferences,
  toastPosition,
  useUserPreferencesStore,
} from '@core';
import { useConnectionStore } from '@connections';
import { useI18nStore, whenI18nReady } from '@i18n';
import { useTabStore } from '@query';
import { useFontApplication } from '@theme';

import { AppApi } from './api/appApi';
import { AppContent } from './AppContent';
import { hasFirstScreenFrame, holdFirstScreenFrame } from './firstScreenFrame';
import { beginMonitoringCheck } from './workbench/useWorkbenchLayout';
import { UnsavedTabsDialog, type UnsavedTab } from './UnsavedTabsDialog';

const STARTUP_WAIT_MS = 2000;
const DENSITY_CLASSES = ['layout-compact', 'layout-comfortable', 'layout-spacious', 'layout-minimal'] as const;

export function densityClass(layout: string | undefined): string {
  const name = `layout-${layout ?? ''}`;
  return (DENSITY_CLASSES as readonly string[]).includes(name) ? name : 'layout-comfortable';
}

function stage(name: 'initializing' | 'loadingPreferences' | 'initializingServices'): void {
  window.dispatchEvent(new CustomEvent('app-loading-stage', { detail: { stage: name } }));
}

/** Waits for all of `tasks` or `ms`, whichever comes first; the slower ones carry on. */
export function waitAtMost(tasks: Promise<unknown>[], ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    void Promise.allSettled(tasks).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

let startupRan = false;

let startupCalls: { preferences: Promise<void>; config: Promise<void> } | null = null;

/** The start-up's calls to the back end, once per page: the page starts them before its first
 * render, so that they are answered by the time the start-up waits for them. */
export function beginStartupCalls(): { preferences: Promise<void>; config: Promise<void> } {
  if (!new URLSearchParams(window.location.search).has('detached_tab')) void beginMonitoringCheck();
  startupCalls ??= {
    preferences: useUserPreferencesStore
      .getState()
      .loadUserPreferences()
      .then(() => {
        logger.info('用户偏好设置加载成功');
        // The last session's tabs come back only when the preferences say so; a detached window
        // carries its own tab.
        const restore = useUserPreferencesStore.getState().preferences.workspace.restore_tabs_on_startup;
        if (restore === false && !new URLSearchParams(window.location.search).has('detached_tab'))
          useTabStore.getState().clearAllTabs();
      })
      .catch((error: unknown) => logger.warn('用户偏好设置加载失败，使用默认值:', error)),
    config: AppApi.loadConfig()
      .then(() => logger.debug('应用配置加载成功'))
      .catch((error: unknown) => logger.warn('应用配置加载失败，使用默认配置:', error)),
  };
  return startupCalls;
}

async function runStartup(): Promise<void> {
  logger.debug('Tessaline 启动中...');
  stage('initializing');
  initializeEnvironment();
  stage('loadingPreferences');
  const { preferences, config } = beginStartupCalls();
  // The first screen's texts too: without them it would paint their keys for a moment.
  await waitAtMost([preferences, config, whenI18nReady()], STARTUP_WAIT_MS);
  markStartup('start-up answers in');
  stage('initializingServices');
  // The connections load in the background. A start is quiet: it adds no notice of its own.
  void AppApi.initializeConnections()
    .then(async () => {
      logger.debug('连接服务初始化成功');
      await useConnectionStore.getState().syncConnectionsFromBackend();
      logger.debug('连接配置后台加载完成');
      window.dispatchEvent(new CustomEvent('app-connections-initialized'));
    })
    .catch((error: unknown) => logger.warn('连接服务初始化失败:', error));
}

/** Dates and the program's own tab titles follow the page's language; the first language is the
 * one the titles were made in. */
function useLanguageFollowers(language: string) {
  useEffect(() => {
    dayjs.locale(language === 'en-US' ? 'en' : 'zh-cn');
  }, [language]);

  const shownLanguage = useRef(language);
  useEffect(() => {
    if (shownLanguage.current === language) return;
    shownLanguage.current = language;
    useTabStore.getState().updateAllTabTitles();
    logger.debug('语言已切换，已更新所有 tab 标题');
  }, [language]);
}

/** The accessibility and density preferences as classes of the body. */
function useBodyPreferences() {
  const accessibility = useUserPreferencesStore((state) => state.preferences.accessibility);
  const workspaceLayout = useUserPreferencesStore((state) => state.preferences.workspace.layout);
  useEffect(() => {
    document.body.classList.toggle('high-contrast', !!accessibility.high_contrast);
    document.body.classList.toggle('reduced-motion', !!accessibility.reduced_motion);
  }, [accessibility.high_contrast, accessibility.reduced_motion]);

  useEffect(() => {
    document.body.classList.remove(...DENSITY_CLASSES);
    document.body.classList.add(densityClass(workspaceLayout));
  }, [workspaceLayout]);
}

/** The unsaved tabs the closing window asks about, and the answer sent back. */
function useUnsavedTabsRequest() {
  const [unsavedTabs, setUnsavedTabs] = useState<UnsavedTab[] | null>(null);
  useEffect(() => {
    const onShow = (event: Event): void => {
      const detail = (event as CustomEvent<{ unsavedTabs?: UnsavedTab[] }>).detail;
      setUnsavedTabs(detail?.unsavedTabs ?? []);
    };
    window.addEventListener('show-unsaved-tabs-dialog', onShow);
    return () => window.removeEventListener('show-unsaved-tabs-dialog', onShow);
  }, []);
  const answerUnsavedTabs = (action: 'save' | 'discard' | 'cancel'): void => {
    setUnsavedTabs(null);
    window.dispatchEvent(new CustomEvent('unsaved-tabs-dialog-result', { detail: { action } }));
  };
  return { unsavedTabs, answerUnsavedTabs };
}

/** Runs the start-up stages once per page; true until they are done. */
function useStartup(): boolean {
  const [initialising, setInitialising] = useState(true);
  const ran = useRef(false);
  useEffect(() => {
    if (ran.current || startupRan) {
      logger.debug('[App] 初始化已开始，跳过重复执行');
      return;
    }
    ran.current = true;
    startupRan = true;
    void (async () => {
      try {
        await runStartup();
      } catch (error) {
        logger.error('应用初始化失败:', error);
        errorLogger.logCustomError('应用初始化失败', {
          error: error instanceof Error ? error.message : String(error),
          stack: error instanceof Error ? error.stack : undefined,
        });
        logger.warn('应用将以降级模式运行');
      } finally {
        setInitialising(false);
        document.title = 'Tessaline';
        // The loading screen waits for the first paint of the routed content.
        requestAnimationFrame(() => {
          markStartup('ready');
          window.dispatchEvent(new CustomEvent('app-ready'));
          logger.info('应用启动完成，窗口标题已设置，已发送ready信号');
        });
      }
    })();
  }, []);

  // Runs after the routed content's own effects, in the commit that first shows it.
  useEffect(() => {
    if (!initialising) firstScreenCommitted();
  }, [initialising]);
  return initialising;
}

export function App() {
  const position = useUserPreferencesStore((state) => state.preferences.notifications.position);
  const language = useI18nStore((state) => state.currentLanguage);

  useFontApplication();

  useEffect(() => {
    syncLoggerWithPreferences();
    return () => void errorLogger.cleanup();
  }, []);

  useLanguageFollowers(language);
  useBodyPreferences();
  const { unsavedTabs, answerUnsavedTabs } = useUnsavedTabsRequest();
  const initialising = useStartup();

  if (initialising)
    return hasFirstScreenFrame() ? (
      <div className="contents" ref={holdFirstScreenFrame} />
    ) : (
      <div className="h-screen w-screen bg-background" />
    );
  return (
    <DialogProvider>
      <AppErrorBoundary>
        <AppContent />
        <DialogHost />
        <Toaster position={toastPosition(position)} />
        <UnsavedTabsDialog tabs={unsavedTabs} onAnswer={answerUnsavedTabs} />
      </AppErrorBoundary>
    </DialogProvider>
  );
}
