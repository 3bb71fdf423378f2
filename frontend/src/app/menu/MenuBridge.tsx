// Turns the native menu's items into actions inside the page. Mounted once, in the main window.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import {
  dialogIsOpen,
  failureHasKey,
  FileApi,
  logger,
  pickFiles,
  safeListen,
  sendPageEvent,
  setPageShortcutsActive,
  showMessage,
  transportKind,
  useUserPreferencesStore,
  userErrorText,
  type AppSettings,
} from '@core';
import { useI18nStore, translate } from '@i18n';
import { useTheme } from '@theme';
import { useConnectionStore } from '@connections';
import {
  SettingsApi,
  SettingsDialogHost,
  openSettings,
  pressActions,
  readStoredShortcuts,
  type SettingsHost,
} from '@settings';

import { useNoticeSettingsStore } from '../markdown/useNoticeSettingsStore';
import { openExternalLink } from '../opener/openExternalLink';
import { updateCheckFailureText } from '../updater/checkFailure';
import { updaterService } from '../updater/updaterService';
import { AboutDialog, QueryExamplesDialog, UpdateSettingsTab } from '../deferred';
import { clipboardAction, sendKey } from './clipboardActions';
import { handleMenuAction, type MenuDeps } from './menuActions';

export interface MenuBridgeProps {
  onToggleSidebar?: () => void;
  onToggleStatusbar?: () => void;
  onGlobalSearch?: () => void;
}

//! Runs tasks one after another: each settings switch reads the settings afresh inside its turn,
//! so two quick switches cannot undo each other.
export function createSerialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return <T,>(task: () => Promise<T>): Promise<T> => {
    const run = tail.then(task, task);
    tail = run.catch(() => undefined);
    return run;
  };
}

type Settings = AppSettings;

// What the settings pages need of the page's frame.
const settingsHost: SettingsHost = {
  openExternal: (url, options) => openExternalLink(url, options),
  guide: {
    useDismissed: () => useNoticeSettingsStore((state) => state.browserModeNoticeDismissed),
    enableAtStart: () => useNoticeSettingsStore.getState().resetNoticeSettings(),
    disableAtStart: () => useNoticeSettingsStore.getState().dismissBrowserModeNotice(),
    open: () => void sendPageEvent('show-user-guide'),
  },
  updates: () => <UpdateSettingsTab />,
};

export function MenuBridge({ onToggleSidebar, onToggleStatusbar, onGlobalSearch }: MenuBridgeProps) {
  const navigate = useNavigate();
  const { setTheme, setColorScheme } = useTheme();
  const [aboutOpen, setAboutOpen] = useState(false);
  const [examplesOpen, setExamplesOpen] = useState(false);
  const queue = useRef(createSerialQueue());
  const actions = useRef(Promise.resolve() as Promise<unknown>);
  const deps = useRef<MenuDeps | null>(null);
  const m = (key: string, options?: Record<string, unknown>) =>
    translate(key.includes(':') ? key : `menu:${key}`, options);

  const updateSettings = (change: (settings: Settings) => void) =>
    queue.current(async () => {
      await SettingsApi.changeAppSettings(change);
    });

  deps.current = {
    navigate,
    activeConnectionId: () => useConnectionStore.getState().activeConnectionId,
    isConnected: (id) => useConnectionStore.getState().isConnectionConnected(id),
    isSavedConnection: (id) => !!useConnectionStore.getState().getConnection(id),
    success: (key, options) => showMessage.success(m(key, options), undefined, 'system'),
    info: (key, options) => showMessage.info(m(key, options), undefined, 'system'),
    warning: (key, options) => showMessage.warning(m(key, options), undefined, 'system'),
    error: (text) => showMessage.error(text, undefined, 'system'),
    text: (key) => translate(key),
    dispatch: (name, detail) => sendPageEvent(name, detail),
    globalSearch: onGlobalSearch,
    toggleSidebar: onToggleSidebar,
    toggleStatusbar: onToggleStatusbar,
    async switchColorScheme(scheme) {
      try {
        await updateSettings((settings) => {
          settings.visualization = { ...(settings.visualization ?? {}), color_scheme: scheme };
        });
        setColorScheme(scheme);
        showMessage.success(
          `${translate('common:success')}: ${translate(`settings:theme_style_${scheme}`)}`,
          undefined,
          'system',
        );
      } catch (error) {
        logger.error('❌ 风格切换失败:', error);
        showMessage.error(`${translate('common:error')}: ${userErrorText(error)}`, undefined, 'system');
      }
    },
    async switchMode(mode) {
      try {
        await updateSettings((settings) => {
          settings.general = { ...(settings.general ?? {}), theme: mode };
        });
        setTheme(mode);
        showMessage.success(
          m('native.modeSwitch.success', { mode: m(`native.modeSwitch.${mode}`) }),
          undefined,
          'system',
        );
      } catch (error) {
        logger.error('❌ 模式切换失败:', error);
        showMessage.error(`${translate('common:error')}: ${userErrorText(error)}`, undefined, 'system');
      }
    },
    async switchLanguage(language, label) {
      try {
        await updateSettings((settings) => {
          settings.general = { ...(settings.general ?? {}), language };
        });
        await useI18nStore.getState().setLanguage(language);
        showMessage.success(m('native.languageSwitch.success', { label }), undefined, 'system');
      } catch (error) {
        logger.error('❌ 语言切换失败:', error);
        showMessage.error(m('native.languageSwitch.failed'), undefined, 'system');
      }
    },
    async openFile() {
      try {
        // In browser mode the browser's own picker, whose file the back end then keeps.
        const answer = await pickFiles({
          title: m('native.fileOperations.openFileTitle'),
          filters: [
            { name: m('native.fileOperations.sqlFiles'), extensions: ['sql'] },
            { name: m('native.fileOperations.textFiles'), extensions: ['txt'] },
            { name: m('native.fileOperations.allFiles'), extensions: ['*'] },
          ],
        });
        if (!answer) {
          logger.debug('用户取消了文件选择');
          return;
        }
        const content = await FileApi.readText(answer.path);
        // The browser's file was kept under a path of the program's own: the tab knows it by its name.
        const filename = transportKind() === 'browser' ? answer.name : answer.path;
        const taken = sendPageEvent('open-file-content', { content, filename }) !== 'none';
        if (taken) showMessage.success(m('native.fileOperations.fileOpened'), undefined, 'system');
        else logger.warn('打开的文件无人接收:', answer.path);
      } catch (error) {
        if (failureHasKey(error, 'open_dialog_cancelled')) {
          logger.debug('用户取消了文件选择');
          return;
        }
        logger.error('打开文件失败:', error);
        showMessage.error(userErrorText(error, { file: 'read' }), undefined, 'system');
      }
    },
    async checkUpdates() {
      showMessage.info(m('native.helpSystem.checkingUpdates'), undefined, 'system');
      try {
        // A version found and not skipped also opens the update dialog.
        const info = await updaterService.manualCheck();
        if (info?.available && !info.is_skipped)
          showMessage.success(
            m('native.helpSystem.newVersionFound', { version: info.latest_version }),
            undefined,
            'system',
          );
        else if (info?.is_skipped)
          showMessage.info(
            m('native.helpSystem.versionSkipped', { version: info.latest_version }),
            undefined,
            'system',
          );
        else showMessage.success(m('native.helpSystem.latestVersion'), undefined, 'system');
      } catch (error) {
        logger.error('检查更新失败:', error);
        showMessage.error(updateCheckFailureText(error), undefined, 'system');
      }
    },
    openSettings: (tab) => {
      openSettings(tab);
      return true;
    },
    openAbout: () => setAboutOpen(true),
    openExamples: () => setExamplesOpen(true),
    openExternal: async (url, errorMessage) => void (await openExternalLink(url, { errorMessage })),
    clipboard: clipboardAction,
    keyToFocused: sendKey,
    toggleFullscreen() {
      if (document.fullscreenElement) void document.exitFullscreen();
      else void document.documentElement.requestFullscreen();
    },
    zoom: () => Number((document.body.style as CSSStyleDeclaration & { zoom?: string }).zoom || 1) || 1,
    setZoom: (value) => {
      (document.body.style as CSSStyleDeclaration & { zoom?: string }).zoom = String(value);
    },
    setShortcutsFlag: () => logger.debug('快捷键列表请求'),
    refreshStatuses: () => {
      // Each status as the back end holds it now.
      const store = useConnectionStore.getState();
      for (const connection of store.connections)
        void store
          .refreshConnectionStatus(connection.id)
          .catch((error: unknown) => logger.warn('刷新连接状态失败:', error));
    },
    focusEditor: () =>
      requestAnimationFrame(() =>
        document.querySelector<HTMLElement>('[data-testid="active-editor"] .cm-content')?.focus(),
      ),
    sendToExtension(message) {
      const runtime = (window as { chrome?: { runtime?: { sendMessage?: (value: unknown) => void } } }).chrome?.runtime;
      if (typeof runtime?.sendMessage !== 'function') return false;
      try {
        runtime.sendMessage(message);
        return true;
      } catch (error) {
        logger.debug('扩展运行时不接收消息:', error);
        return false;
      }
    },
  };

  // One id at a time, in arrival order, whether it came from the menu or from its key.
  const run = (id: string) => {
    actions.current = actions.current
      .then(() => (deps.current ? handleMenuAction(id, deps.current) : undefined))
      .catch((error: unknown) => logger.error('菜单动作失败:', error));
  };

  useEffect(() => {
    setPageShortcutsActive(true);
    // Before any element's own handler, the editor's included: the shortcut list decides what a
    // key does wherever the focus is.
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing) return;
      // An open dialog keeps its keys, the shortcut page's capture box among them.
      if (dialogIsOpen()) return;
      const target = event.target instanceof Element ? event.target : null;
      const inText =
        !!target?.closest('input, textarea, select, [contenteditable="true"], .cm-editor') ||
        (target instanceof HTMLElement && target.isContentEditable);
      const onPage = !target || target === document.body || !!target.closest('[data-testid="database-explorer"]');
      const list = readStoredShortcuts(useUserPreferencesStore.getState().preferences.shortcuts);
      const ids = pressActions(list, event, { inText, onPage });
      if (ids.length === 0) return;
      event.preventDefault();
      event.stopPropagation();
      // A held key acts once.
      if (event.repeat) return;
      for (const id of ids) run(id);
    };
    // The toolbar's help menu asks for menu items by id.
    const onPageItem = (event: Event) => {
      const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
      if (typeof id === 'string') run(id);
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('run-menu-action', onPageItem);
    return () => {
      setPageShortcutsActive(false);
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('run-menu-action', onPageItem);
    };
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let active = true;
    logger.debug('🎛️ 设置原生菜单监听器...');
    safeListen<string>('menu-action', (event) => run(String(event.payload)))
      .then((stop) => {
        if (active) {
          unlisten = stop;
          logger.info('原生菜单监听器设置完成');
        } else stop();
      })
      .catch((error: unknown) => logger.error('设置菜单监听器失败:', error));
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);

  return (
    <>
      <SettingsDialogHost host={settingsHost} />
      <AboutDialog visible={aboutOpen} onClose={() => setAboutOpen(false)} />
      <QueryExamplesDialog visible={examplesOpen} onClose={() => setExamplesOpen(false)} />
    </>
  );
}
