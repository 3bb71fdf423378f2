// Turns the native menu's items into actions inside the page. Mounted once, in the main window.
import { useCallback, useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import { logger, sendPageEvent, showMessage } from '@core';
import { translate } from '@i18n';
import { useTheme } from '@theme';
import { useConnectionStore } from '@connections';
import { SettingsApi, SettingsDialogHost, openSettings, type SettingsHost } from '@settings';

import { useNoticeSettingsStore } from '../markdown/useNoticeSettingsStore';
import { openExternalLink } from '../opener/openExternalLink';
import { AboutDialog, QueryExamplesDialog, UpdateSettingsTab } from '../deferred';
import { handleMenuAction, type MenuDeps } from './menuActions';
import { menuPageActions } from './menuPageActions';
import { menuText as m, settingsSwitches } from './menuSwitches';
import { useMenuShortcuts, useNativeMenu } from './useMenuInput';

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

  const updateSettings = (change: Parameters<typeof SettingsApi.changeAppSettings>[0]) =>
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
    ...settingsSwitches({ updateSettings, setTheme, setColorScheme }),
    openSettings: (tab) => {
      openSettings(tab);
      return true;
    },
    openAbout: () => setAboutOpen(true),
    openExamples: () => setExamplesOpen(true),
    openExternal: async (url, errorMessage) => void (await openExternalLink(url, { errorMessage })),
    ...menuPageActions,
  };

  // One id at a time, in arrival order, whether it came from the menu or from its key.
  const run = useCallback((id: string) => {
    actions.current = actions.current
      .then(() => (deps.current ? handleMenuAction(id, deps.current) : undefined))
      .catch((error: unknown) => logger.error('菜单动作失败:', error));
  }, []);
  useMenuShortcuts(run);
  useNativeMenu(run);

  return (
    <>
      <SettingsDialogHost host={settingsHost} />
      <AboutDialog visible={aboutOpen} onClose={() => setAboutOpen(false)} />
      <QueryExamplesDialog visible={examplesOpen} onClose={() => setExamplesOpen(false)} />
    </>
  );
}
