// What each id of the native menu does in the page. The menu bridge component supplies the
// page's facilities through `MenuDeps`; the routing itself is plain code, tested as such.
import { logger, type PageEventOutcome } from '@core';

export type Toast = (key: string, options?: Record<string, unknown>) => void;

export interface MenuDeps {
  navigate(path: string): void;
  activeConnectionId(): string | null;
  isConnected(id: string): boolean;
  isSavedConnection(id: string): boolean;
  success: Toast;
  info: Toast;
  warning: Toast;
  error: (text: string) => void;
  //! A text of the page's translations, for values placed inside another text.
  text(key: string): string;
  //! Dispatches a cancelable in-page event: whether a screen took it, and whether that screen
  //! already told the user the outcome.
  dispatch(name: string, detail?: unknown): PageEventOutcome;
  globalSearch?(): void;
  toggleSidebar?(): void;
  toggleStatusbar?(): void;
  switchColorScheme(scheme: string): Promise<void>;
  switchMode(mode: 'system' | 'light' | 'dark'): Promise<void>;
  switchLanguage(language: string, label: string): Promise<void>;
  openFile(): Promise<void>;
  checkUpdates(): Promise<void>;
  openAbout(): void;
  openExamples(): void;
  openSettings?(tab: 'general' | 'preferences' | 'keyboard-shortcuts'): boolean;
  openExternal(url: string, errorMessage: string): Promise<void>;
  clipboard(action: 'cut' | 'copy' | 'paste'): Promise<void>;
  keyToFocused(key: string, options: { inEditorOnly?: boolean; requireFocus?: boolean }): void;
  toggleFullscreen(): void;
  zoom(): number;
  setZoom(value: number): void;
  setShortcutsFlag(): void;
  //! Reads every connection's status again.
  refreshStatuses?(): void;
  //! Puts the focus in the active query tab's editor.
  focusEditor?(): void;
  //! Hands a message to the browser's extension runtime; false when the page has none.
  sendToExtension?(message: unknown): boolean;
}

export const LINKS = {
  issues: 'https://github.com/tessaline/tessaline/issues',
  apiDocs: 'https://docs.influxdata.com/influxdb/v1.8/tools/api/',
  influxDocs: 'https://docs.influxdata.com/',
} as const;

const NEEDS_CONNECTED = new Set([
  'execute_query',
  'execute_selection',
  'stop_query',
  'refresh_structure',
  'database_info',
  'database_stats',
  'import_structure',
  'export_structure',
  'import_data',
  'export_data',
  'query_plan',
  'explain_query',
]);
const NEEDS_SAVED = new Set(['test_connection', 'edit_connection', 'delete_connection']);

const VIEW_ROUTES: Record<string, [string, string]> = {
  datasource: ['/connections', 'datasource'],
  query: ['/query', 'query'],
  visualization: ['/visualization', 'visualization'],
  performance: ['/performance', 'monitoring'],
};

const menuKey = (key: string) => `menu:${key}`;

type Outcome = 'handled' | 'stopped' | 'unhandled';

//! Handles one menu id. Never throws: every action reports its own failure.
export async function handleMenuAction(id: string, deps: MenuDeps): Promise<Outcome> {
  const active = deps.activeConnectionId();
  logger.debug('菜单动作:', id, { active, connected: active ? deps.isConnected(active) : false });

  if (NEEDS_CONNECTED.has(id)) {
    if (!active) return warn(deps, 'native.connectionRequirements.needSelection');
    if (!deps.isConnected(active)) return warn(deps, 'native.connectionRequirements.needActiveConnection');
  }
  if (NEEDS_SAVED.has(id) && (!active || !deps.isSavedConnection(active)))
    return warn(deps, 'native.connectionRequirements.needSelection');

  const outcome = await route(id, deps, active);
  if (outcome === 'unhandled') {
    logger.warn('未处理的菜单动作:', id);
    deps.warning(menuKey('native.unimplemented.functionNotImplemented'), { action: id });
  } else {
    logger.info('菜单动作处理完成:', id);
  }
  return outcome;
}

function warn(deps: MenuDeps, key: string): Outcome {
  deps.warning(menuKey(key));
  return 'stopped';
}

// An in-page event for work another screen does; when no screen takes it, the item is reported
// as not available rather than as done, and a screen that reported its own outcome gets no
// second toast.
function hand(deps: MenuDeps, event: string, detail: unknown, _id: string, onTaken?: () => void): Outcome {
  const outcome = deps.dispatch(event, detail);
  if (outcome !== 'none') {
    if (outcome === 'taken') onTaken?.();
    return 'handled';
  }
  logger.warn('菜单事件无人处理:', event);
  return 'unhandled';
}

async function guarded(label: string, action: () => Promise<void> | void): Promise<Outcome> {
  try {
    await action();
  } catch (error) {
    logger.warn(label, error);
  }
  return 'handled';
}

// Items that only hand an event to the view that owns it, with where the call came from where the
// view asks.
const HANDED = new Map<string, readonly [event: string, source?: 'menu' | 'key']>([
  ['save', ['save-current-query']],
  ['save_as', ['save-query-as']],
  ['import_data', ['show-import-dialog']],
  ['execute_selection', ['execute-selection', 'menu']],
  ['query_history', ['show-query-history', 'menu']],
  ['query-history', ['show-query-history', 'menu']],
  ['save_query', ['save-query', 'menu']],
  ['save-query', ['save-query', 'menu']],
  ['query_favorites', ['show-query-favorites']],
  ['format_query', ['format-query']],
  ['explain_query', ['explain-query']],
  ['query_plan', ['show-query-plan', 'menu']],
  ['run_query', ['execute-query', 'key']],
  ['show_explorer', ['show-explorer']],
]);

type Routed = Outcome | undefined;

// The file, edit and view menus' items; undefined for an id of another menu.
async function routeEditing(id: string, deps: MenuDeps): Promise<Routed> {
  switch (id) {
    case 'new_query':
      deps.navigate('/query');
      // The tab editor opens the tab; the view changes either way.
      deps.dispatch('new-query-tab');
      return 'handled';
    case 'open_file':
      return guarded('打开文件失败:', () => deps.openFile());
    case 'export_data':
      // The result panel exports the result on show; without a result with rows there is nothing to export.
      if (deps.dispatch('show-export-dialog') === 'none') deps.info('query:resultPanel.noDataToExport');
      return 'handled';
    case 'undo':
      return guarded('撤销操作失败:', () => deps.keyToFocused('z', { inEditorOnly: true }));
    case 'redo':
      return guarded('重做操作失败:', () => deps.keyToFocused('y', { inEditorOnly: true }));
    case 'cut':
      return guarded('剪切操作失败:', () => deps.clipboard('cut'));
    case 'copy':
      return guarded('复制操作失败:', () => deps.clipboard('copy'));
    case 'paste':
      return guarded('粘贴操作失败:', () => deps.clipboard('paste'));
    case 'find':
      return guarded('查找失败:', () => deps.keyToFocused('f', { requireFocus: true }));
    case 'replace':
      return guarded('替换失败:', () => deps.keyToFocused('h', { requireFocus: true }));
    case 'global_search':
      if (!deps.globalSearch) return 'unhandled';
      deps.globalSearch();
      return 'handled';
    case 'toggle_sidebar':
    case 'toggle-sidebar':
      if (deps.toggleSidebar) {
        deps.toggleSidebar();
        return 'handled';
      }
      return hand(deps, 'toggle-sidebar', undefined, id);
    case 'toggle_statusbar':
    case 'toggle-statusbar':
      if (!deps.toggleStatusbar) return 'unhandled';
      deps.toggleStatusbar();
      return 'handled';
    case 'fullscreen':
      return guarded('全屏切换失败:', () => deps.toggleFullscreen());
    case 'zoom_in': {
      const zoom = Math.min(2, Math.round((deps.zoom() + 0.1) * 10) / 10);
      deps.setZoom(zoom);
      deps.success(menuKey('native.zoomOperations.zoomIn'), { zoom: Math.round(zoom * 100) });
      return 'handled';
    }
    case 'zoom_out': {
      const zoom = Math.max(0.5, Math.round((deps.zoom() - 0.1) * 10) / 10);
      deps.setZoom(zoom);
      deps.success(menuKey('native.zoomOperations.zoomOut'), { zoom: Math.round(zoom * 100) });
      return 'handled';
    }
    case 'zoom_reset':
      deps.setZoom(1);
      deps.success(menuKey('native.zoomOperations.resetZoom'), { zoom: 100 });
      return 'handled';
    default:
      return undefined;
  }
}

// The connection, database and query items, each needing the active connection as it says.
function routeConnection(id: string, deps: MenuDeps, active: string | null): Routed {
  const connectedGate = (event: string, detail: unknown, onTaken?: () => void): Outcome => {
    if (!active) return warn(deps, 'native.databaseOperations.establishConnectionFirst');
    if (!deps.isConnected(active)) return warn(deps, 'native.databaseOperations.dbDisconnected');
    return hand(deps, event, detail, id, onTaken);
  };
  const withConnection = (event: string): Outcome => {
    if (!active) return warn(deps, 'native.connectionOperations.selectConnectionFirst');
    return hand(deps, event, { connectionId: active }, id);
  };

  switch (id) {
    case 'new_connection':
    case 'new-connection':
      deps.navigate('/connections');
      // The explorer opens the editor; without it only the view changes.
      deps.dispatch('open-connection-dialog');
      deps.success(menuKey('native.connectionOperations.openConnectionManagement'));
      return 'handled';
    case 'test_connection':
    case 'test-connection':
      if (!active) return warn(deps, 'native.connectionOperations.selectConnectionFirst');
      return hand(deps, 'test-connection', { connectionId: active }, id);
    case 'edit_connection':
    case 'edit-connection':
      return withConnection('edit-connection');
    case 'delete_connection':
    case 'delete-connection':
      return withConnection('delete-connection');
    case 'refresh_structure':
    case 'refresh-structure':
      return connectedGate('refresh-database-tree', undefined, () =>
        deps.info(menuKey('native.databaseOperations.refreshingStructure')),
      );
    case 'database_info':
    case 'database-info':
      return connectedGate('show-database-info', { connectionId: active });
    case 'database_stats':
      return hand(deps, 'show-database-stats', { connectionId: active }, id);
    case 'import_structure':
      return hand(deps, 'import-database-structure', { connectionId: active }, id);
    case 'export_structure':
      return hand(deps, 'export-database-structure', { connectionId: active }, id);
    case 'execute_query':
    case 'execute-query': {
      const executing = () => deps.info(menuKey('native.queryActions.executingQuery'));
      return id === 'execute-query'
        ? connectedGate('execute-query', { source: 'menu' }, executing)
        : hand(deps, 'execute-query', { source: 'menu' }, id, executing);
    }
    case 'stop_query':
    case 'stop-query':
      return hand(deps, 'stop-query', { source: 'menu' }, id, () =>
        deps.info(menuKey('native.queryActions.queryStopped')),
      );
    default:
      return undefined;
  }
}

// The shortcut list's own actions and the items that open another view or the settings.
function routeViews(id: string, deps: MenuDeps): Routed {
  switch (id) {
    case 'keyboard_shortcuts':
    case 'shortcuts':
    case 'shortcuts_help':
    case 'shortcuts-help':
      if (deps.openSettings?.('keyboard-shortcuts')) {
        deps.success(menuKey('native.navigationMessages.openKeyboardShortcuts'));
        return 'handled';
      }
      deps.setShortcutsFlag();
      return 'unhandled';
    // The shortcut list's own actions.
    case 'copy_line':
    case 'toggle_comment':
      return hand(deps, 'editor-command', { command: id }, id);
    case 'show_query_editor':
      deps.navigate('/query');
      deps.focusEditor?.();
      return 'handled';
    case 'refresh_view':
      deps.refreshStatuses?.();
      deps.dispatch('refresh-view');
      return 'handled';
    case 'delete_selected':
    case 'rename_selected':
    case 'create_in_selected':
      return hand(deps, 'tree-selection-action', { kind: id.slice(0, id.indexOf('_')) }, id);
    case 'console':
      if (deps.sendToExtension?.({ action: 'openDevTools' })) return 'handled';
      return hand(deps, 'open-console', undefined, id);
    case 'query_performance':
      deps.navigate('/performance');
      deps.success(menuKey('native.navigationMessages.switchToPerformance'));
      return 'handled';
    case 'extensions':
      deps.navigate('/extensions');
      deps.success(menuKey('native.navigationMessages.switchToExtensions'));
      return 'handled';
    case 'theme_settings':
    case 'preferences':
      if (!deps.openSettings?.('general')) return 'unhandled';
      deps.success(
        menuKey(
          id === 'preferences'
            ? 'native.navigationMessages.openPreferences'
            : 'native.navigationMessages.openThemeSettings',
        ),
      );
      return 'handled';
    default:
      return undefined;
  }
}

// The language, help and appearance items.
async function routeHelp(id: string, deps: MenuDeps): Promise<Routed> {
  switch (id) {
    case 'lang_chinese':
      await deps.switchLanguage('zh-CN', '中文');
      return 'handled';
    case 'lang_english':
      await deps.switchLanguage('en-US', 'English');
      return 'handled';
    case 'user_manual':
    case 'user-manual':
      return hand(deps, 'show-user-guide', undefined, id, () =>
        deps.success(menuKey('native.helpSystem.openUserGuide')),
      );
    case 'check_updates':
    case 'check-updates':
      await deps.checkUpdates();
      return 'handled';
    case 'report_issue':
    case 'report-issue':
      await deps.openExternal(LINKS.issues, '无法打开反馈页面');
      return 'handled';
    case 'about':
      deps.openAbout();
      return 'handled';
    case 'sample_queries':
      deps.openExamples();
      deps.success(menuKey('native.navigationMessages.openQueryExamples'));
      return 'handled';
    case 'api_docs':
      await deps.openExternal(LINKS.apiDocs, '无法打开文档页面');
      return 'handled';
    case 'influxdb_docs':
      await deps.openExternal(LINKS.influxDocs, '无法打开文档页面');
      return 'handled';
    case 'mode_system':
    case 'mode_light':
    case 'mode_dark':
      await deps.switchMode(id.slice('mode_'.length) as 'system' | 'light' | 'dark');
      return 'handled';
    default:
      if (id.startsWith('theme_') || id.startsWith('theme-')) {
        await deps.switchColorScheme(id.slice('theme_'.length));
        return 'handled';
      }
      return undefined;
  }
}

async function route(id: string, deps: MenuDeps, active: string | null): Promise<Outcome> {
  if (id.startsWith('navigate:')) {
    deps.navigate(id.slice('navigate:'.length));
    return 'handled';
  }
  if (id.startsWith('view:')) {
    const view = VIEW_ROUTES[id.slice('view:'.length)];
    if (view) {
      deps.navigate(view[0]);
      deps.success(menuKey('native.viewSwitch.switchTo'), { view: deps.text(menuKey(`native.viewSwitch.${view[1]}`)) });
    }
    return 'handled';
  }
  const handed = HANDED.get(id);
  if (handed) return hand(deps, handed[0], handed[1] ? { source: handed[1] } : undefined, id);
  return (
    (await routeEditing(id, deps)) ??
    routeConnection(id, deps, active) ??
    routeViews(id, deps) ??
    (await routeHelp(id, deps)) ??
    'unhandled'
  );
}
