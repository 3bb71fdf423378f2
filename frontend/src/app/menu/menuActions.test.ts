import { describe, expect, it } from 'vitest';

import { handleMenuAction, type MenuDeps } from './menuActions';

interface Recorded {
  toasts: string[];
  events: string[];
  navigations: string[];
  calls: string[];
  zoom: number;
}

function deps(
  options: { active?: string | null; connected?: boolean; saved?: boolean; takes?: string[]; reports?: string[] } = {},
): {
  deps: MenuDeps;
  seen: Recorded;
} {
  const seen: Recorded = { toasts: [], events: [], navigations: [], calls: [], zoom: 1 };
  const toast = (kind: string) => (key: string, values?: Record<string, unknown>) =>
    seen.toasts.push(`${kind}:${key}${values ? JSON.stringify(values) : ''}`);
  return {
    seen,
    deps: {
      navigate: (path) => seen.navigations.push(path),
      activeConnectionId: () => (options.active === undefined ? null : options.active),
      isConnected: () => options.connected ?? false,
      isSavedConnection: () => options.saved ?? true,
      success: toast('success'),
      info: toast('info'),
      warning: toast('warning'),
      error: (text) => seen.toasts.push(`error:${text}`),
      text: (key) => `text(${key})`,
      dispatch: (name) => {
        seen.events.push(name);
        if ((options.reports ?? []).includes(name)) return 'reported';
        return (options.takes ?? []).includes(name) ? 'taken' : 'none';
      },
      globalSearch: () => seen.calls.push('search'),
      switchColorScheme: async (scheme) => void seen.calls.push(`scheme:${scheme}`),
      switchMode: async (mode) => void seen.calls.push(`mode:${mode}`),
      switchLanguage: async (language) => void seen.calls.push(`lang:${language}`),
      openFile: async () => void seen.calls.push('open'),
      checkUpdates: async () => void seen.calls.push('updates'),
      openAbout: () => seen.calls.push('about'),
      openExamples: () => seen.calls.push('examples'),
      openExternal: async (url) => void seen.calls.push(`url:${url}`),
      clipboard: async (action) => void seen.calls.push(`clip:${action}`),
      keyToFocused: (key) => seen.calls.push(`key:${key}`),
      toggleFullscreen: () => seen.calls.push('fullscreen'),
      zoom: () => seen.zoom,
      setZoom: (value) => {
        seen.zoom = value;
      },
      setShortcutsFlag: () => seen.calls.push('shortcuts-flag'),
    },
  };
}

describe('menu actions', () => {
  const rows = [
    {
      name: 'execute_query without a connection',
      id: 'execute_query',
      setup: {},
      toasts: ['warning:menu:native.connectionRequirements.needSelection'],
      events: [],
    },
    {
      name: 'execute-query without a connection',
      id: 'execute-query',
      setup: {},
      toasts: ['warning:menu:native.databaseOperations.establishConnectionFirst'],
      events: [],
    },
    {
      name: 'execute_query while disconnected',
      id: 'execute_query',
      setup: { active: 'c' },
      toasts: ['warning:menu:native.connectionRequirements.needActiveConnection'],
      events: [],
    },
    {
      name: 'edit-connection without a connection',
      id: 'edit-connection',
      setup: {},
      toasts: ['warning:menu:native.connectionOperations.selectConnectionFirst'],
      events: [],
    },
    {
      name: 'edit-connection taken by the explorer',
      id: 'edit-connection',
      setup: { active: 'c', takes: ['edit-connection'] },
      toasts: [],
      events: ['edit-connection'],
    },
    {
      name: 'execute_query nobody takes: no success claimed',
      id: 'execute_query',
      setup: { active: 'c', connected: true },
      toasts: ['warning:menu:native.unimplemented.functionNotImplemented{"action":"execute_query"}'],
      events: ['execute-query'],
    },
    {
      name: 'unknown id',
      id: 'foo',
      setup: {},
      toasts: ['warning:menu:native.unimplemented.functionNotImplemented{"action":"foo"}'],
      events: [],
    },
    {
      name: 'refresh taken',
      id: 'refresh_structure',
      setup: { active: 'c', connected: true, takes: ['refresh-database-tree'] },
      toasts: ['info:menu:native.databaseOperations.refreshingStructure'],
      events: ['refresh-database-tree'],
    },
    { name: 'view extensions does nothing', id: 'view:extensions', setup: {}, toasts: [], events: [] },
    {
      name: 'execute_query taken by the tab editor',
      id: 'execute_query',
      setup: { active: 'c', connected: true, takes: ['execute-query'] },
      toasts: ['info:menu:native.queryActions.executingQuery'],
      events: ['execute-query'],
    },
    {
      name: 'stop_query when the editor reports on its own',
      id: 'stop_query',
      setup: { active: 'c', connected: true, reports: ['stop-query'] },
      toasts: [],
      events: ['stop-query'],
    },
    {
      name: 'save taken by the tab editor',
      id: 'save',
      setup: { takes: ['save-current-query'] },
      toasts: [],
      events: ['save-current-query'],
    },
    {
      name: 'dev_tools is not implemented',
      id: 'dev_tools',
      setup: {},
      toasts: ['warning:menu:native.unimplemented.functionNotImplemented{"action":"dev_tools"}'],
      events: [],
    },
  ];
  for (const row of rows) {
    it(row.name, async () => {
      const { deps: d, seen } = deps(row.setup);
      await handleMenuAction(row.id, d);
      expect(seen.toasts).toEqual(row.toasts);
      expect(seen.events).toEqual(row.events);
    });
  }

  it('routes theme ids, unknown scheme names included, and modes', async () => {
    const { deps: d, seen } = deps();
    for (const id of ['theme_rose', 'theme-unheard', 'mode_dark', 'lang_english']) await handleMenuAction(id, d);
    expect(seen.calls).toEqual(['scheme:rose', 'scheme:unheard', 'mode:dark', 'lang:en-US']);
  });

  it('opens the settings dialog on the page each item names', async () => {
    const opened: string[] = [];
    const { deps: d, seen } = deps();
    d.openSettings = (tab) => {
      opened.push(tab);
      return true;
    };
    for (const id of ['preferences', 'theme_settings', 'shortcuts_help', 'keyboard_shortcuts'])
      await handleMenuAction(id, d);
    expect(opened).toEqual(['general', 'general', 'keyboard-shortcuts', 'keyboard-shortcuts']);
    expect(seen.toasts).toEqual([
      'success:menu:native.navigationMessages.openPreferences',
      'success:menu:native.navigationMessages.openThemeSettings',
      'success:menu:native.navigationMessages.openKeyboardShortcuts',
      'success:menu:native.navigationMessages.openKeyboardShortcuts',
    ]);
  });

  it('clamps the zoom between 50 % and 200 %', async () => {
    const { deps: d, seen } = deps();
    for (let i = 0; i < 12; i += 1) await handleMenuAction('zoom_in', d);
    expect(seen.zoom).toBe(2);
    for (let i = 0; i < 20; i += 1) await handleMenuAction('zoom_out', d);
    expect(seen.zoom).toBe(0.5);
    expect(seen.toasts.at(-1)).toBe('success:menu:native.zoomOperations.zoomOut{"zoom":50}');
  });

  it('navigates for navigate: and view: ids', async () => {
    const { deps: d, seen } = deps();
    await handleMenuAction('navigate:/query', d);
    await handleMenuAction('view:performance', d);
    expect(seen.navigations).toEqual(['/query', '/performance']);
    expect(seen.toasts).toEqual([
      'success:menu:native.viewSwitch.switchTo{"view":"text(menu:native.viewSwitch.monitoring)"}',
    ]);
  });
});
