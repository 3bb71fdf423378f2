// The main window's workbench: toolbar on top, the explorer on the left, the tab editor with its
// results in the centre, the function strip on the right. Panel sizes, collapsed states and the
// view are kept in the user preferences.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentProps } from 'react';
import { Panel, PanelGroup, PanelResizeHandle } from 'react-resizable-panels';
import { useLocation, useNavigate } from 'react-router';

import { logger, takePageEvent, useNotificationStore, useUserPreferencesStore } from '@core';
import { TooltipProvider } from '@components';
import { DatabaseExplorer, DatabasesSheet } from '@explorer';
import {
  RightFunctionPanel,
  SaveChartHost,
  SaveQueryHost,
  monitoringAvailable,
  restoreWorkspaceTabs,
  useBackendNotifications,
} from '@panels';
import {
  AVAILABLE_FUNCTIONS,
  MainToolbar,
  QueryBuilderDialog,
  ResultWarmUp,
  RightFunctionBar,
  useTabStore,
  type RightFunction,
} from '@query';
import { openSettings } from '@settings';

import {
  layoutSection,
  restoreLayout,
  storedView,
  viewOfAddress,
  RESTORABLE_VIEWS,
  VIEW_ROUTES,
  type LayoutState,
} from './layoutPersistence';
import { hasShownResults, shownResults, useShownResultsStore } from './shownResults';
import { ResultPanelSlot, TabEditorSlot, type TabEditorHandle } from './slots';

const SAVE_PAUSE_MS = 2000;
const SAVE_DEBOUNCE_MS = 1000;
const DEFAULT_TIME_RANGE = { label: '不限制时间', value: 'none', start: '', end: '' };

const PANEL_ADDRESSES: Record<string, RightFunction | undefined> = {
  '/visualization': 'visualization',
  '/performance': 'monitoring',
  '/extensions': 'extensions',
};

/** Whether two records (or lists) hold the same values, field by field. */
function sameFields<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

/** The right-hand bar with the unread notices' count, which only the bar reads: a new notice
 * redraws the bar, not the whole workbench. */
function NotifiedFunctionBar(props: Omit<ComponentProps<typeof RightFunctionBar>, 'unreadCount'>) {
  const unreadCount = useNotificationStore((state) => state.unreadCount);
  return <RightFunctionBar {...props} unreadCount={unreadCount} />;
}

export function WorkbenchLayout() {
  const location = useLocation();
  const navigate = useNavigate();
  const workspace = useUserPreferencesStore((state) => state.preferences?.workspace);
  const [layout, setLayout] = useState<LayoutState>(() => restoreLayout(workspace, location.pathname));
  const [refreshCounter, setRefreshCounter] = useState(0);
  const hasResults = useShownResultsStore((state) => hasShownResults(state.results));
  // What the tab editor reports from its first effects, read from the store: restored tabs do not
  // draw the first screen a second time at once.
  const [activeTabType, setActiveTabType] = useState<string>(() => {
    const { tabs, activeKey } = useTabStore.getState();
    return tabs.find((tab) => tab.id === activeKey)?.type ?? 'query';
  });
  const [tabCount, setTabCount] = useState(() => useTabStore.getState().tabs.length);
  const [timeRange] = useState(DEFAULT_TIME_RANGE);
  const [rightFunction, setRightFunction] = useState<RightFunction | null>(null);
  const [historyTab, setHistoryTab] = useState<'history' | 'saved'>('history');
  const [functions, setFunctions] = useState<readonly RightFunction[]>(AVAILABLE_FUNCTIONS);
  useBackendNotifications();
  useEffect(() => {
    let live = true;
    void monitoringAvailable().then((available) => {
      if (live && available) setFunctions([...AVAILABLE_FUNCTIONS, 'monitoring']);
    });
    return () => {
      live = false;
    };
  }, []);
  const editor = useRef<TabEditorHandle>(null);
  const mountedAt = useRef(Date.now());
  const layoutRef = useRef(layout);
  layoutRef.current = layout;

  useEffect(() => {
    const instance = Math.random().toString(36).slice(2, 8);
    logger.info(`WorkbenchLayout 挂载: ${instance}`);
    return () => logger.info(`WorkbenchLayout 卸载: ${instance}`);
  }, []);

  // Saving: one write a second after the last change, never in the first two seconds.
  const saveTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const save = useCallback(() => {
    if (Date.now() - mountedAt.current < SAVE_PAUSE_MS) {
      logger.debug('⏭️ 跳过初始化阶段的工作区设置保存');
      return;
    }
    const current = useUserPreferencesStore.getState().preferences?.workspace;
    const next = layoutSection(current, layoutRef.current);
    if (!next) {
      logger.debug('工作区设置无变化，跳过保存');
      return;
    }
    logger.debug('工作区设置有变化，保存到用户偏好');
    clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => {
      useUserPreferencesStore
        .getState()
        .updateWorkspace(next)
        .then(() => logger.debug('✅ 工作区设置已保存'))
        .catch((error: unknown) => logger.error('❌ 保存工作区设置失败:', error));
    }, SAVE_DEBOUNCE_MS);
  }, []);
  useEffect(() => () => clearTimeout(saveTimer.current), []);

  // The address picks the view.
  useEffect(() => {
    const view = viewOfAddress(location.pathname);
    if (view && view !== layoutRef.current.view) {
      logger.info('🔄 路径变化监听:', location.pathname, view);
      setLayout((current) => ({ ...current, view }));
    }
  }, [location.pathname]);

  // The menu's views that are panels here open their panel, each time they are chosen.
  const functionsRef = useRef(functions);
  functionsRef.current = functions;
  useEffect(() => {
    const panel = PANEL_ADDRESSES[location.pathname];
    if (panel && functionsRef.current.includes(panel)) setRightFunction(panel);
  }, [location.pathname, location.key]);

  // Preferences that change elsewhere are taken over.
  useEffect(() => {
    if (!workspace) return;
    const sizes = workspace.panel_sizes ?? {};
    const positions = workspace.panel_positions ?? {};
    setLayout((current) => {
      const next = {
        ...current,
        leftCollapsed: sizes['left-panel-collapsed'] === 1,
        bottomCollapsed: sizes['bottom-panel-collapsed'] === 1,
        leftSize: positions['left-panel'] ?? current.leftSize,
        bottomSize: positions['bottom-panel'] ?? 40,
      };
      const path = location.pathname;
      const view = storedView(workspace);
      if ((path === '/' || path === '/dashboard') && view && view !== current.view) {
        next.view = (RESTORABLE_VIEWS as readonly string[]).includes(view) ? view : 'datasource';
        logger.info('应用用户偏好布局:', next.view);
      }
      // Unchanged preferences leave the layout as it is: no second render of the whole workbench.
      return sameFields(current, next) ? current : next;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [workspace]);

  useEffect(() => {
    const path = location.pathname;
    if (path !== '/' && path !== '/dashboard') return;
    const timer = setTimeout(save, 1000);
    return () => clearTimeout(timer);
  }, [layout.leftCollapsed, layout.bottomCollapsed, layout.view, location.pathname, save]);

  const [infoConnection, setInfoConnection] = useState<string | null>(null);
  // The database the active tab works on, when it is of that connection.
  const infoDatabase = useTabStore((state) => {
    const tab = state.tabs.find((entry) => entry.id === state.activeKey);
    return tab && tab.connectionId === infoConnection ? tab.database || undefined : undefined;
  });
  useEffect(() => {
    const handlers: Record<string, (event: Event) => void> = {
      'refresh-database-tree': (event) => {
        takePageEvent(event);
        setRefreshCounter((count) => count + 1);
      },
      'toggle-sidebar': (event) => {
        takePageEvent(event);
        setLayout((current) => ({ ...current, leftCollapsed: !current.leftCollapsed }));
        setTimeout(save, SAVE_DEBOUNCE_MS);
      },
      'show-explorer': (event) => {
        takePageEvent(event);
        setLayout((current) => (current.leftCollapsed ? { ...current, leftCollapsed: false } : current));
        // Once the panel is drawn open, which takes the tree a few frames.
        let frames = 0;
        const focusTree = () => {
          const tree = document.querySelector<HTMLElement>('[data-testid="explorer-tree"]');
          if (tree) tree.focus();
          else if ((frames += 1) < 60) requestAnimationFrame(focusTree);
        };
        requestAnimationFrame(focusTree);
      },
      'show-query-history': (event) => {
        takePageEvent(event);
        setHistoryTab('history');
        setRightFunction('history');
      },
      'show-query-favorites': (event) => {
        takePageEvent(event);
        setHistoryTab('saved');
        setRightFunction('history');
      },
      'show-database-info': (event) => {
        const id = (event as CustomEvent<{ connectionId?: string }>).detail?.connectionId;
        if (!id) return;
        takePageEvent(event);
        setInfoConnection(id);
      },
    };
    for (const [name, handler] of Object.entries(handlers)) document.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of Object.entries(handlers)) document.removeEventListener(name, handler);
    };
  }, [save]);

  // Stable, and a no-op when nothing changes: the editor reports its count from an effect, so a
  // fresh callback or a fresh empty result on every render would re-render the workbench forever.
  const onTabCountChange = useCallback((count: number) => {
    setTabCount(count);
    if (count === 0) shownResults.clear();
  }, []);

  const resizeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const onResize = (key: 'leftSize' | 'bottomSize' | 'rightSize') => (size: number) => {
    if (Math.abs(layoutRef.current[key] - size) < 0.01) return;
    setLayout((current) => ({ ...current, [key]: Math.round(size * 100) / 100 }));
    clearTimeout(resizeTimer.current);
    resizeTimer.current = setTimeout(save, SAVE_DEBOUNCE_MS);
  };

  const changeView = useCallback(
    (view: string) => {
      if (view === layoutRef.current.view) return;
      setTimeout(() => {
        const route = VIEW_ROUTES[view];
        if (route && route !== location.pathname) navigate(route);
        else setLayout((current) => ({ ...current, view }));
      }, 50);
    },
    [location.pathname, navigate],
  );

  const toQuery = () => changeView('query');
  const explorerHandlers = useMemo(
    () => ({
      onCreateDataBrowserTab: (connectionId: string, database: string, table: string) => {
        toQuery();
        editor.current?.createDataBrowserTab?.(connectionId, database, table);
      },
      onOpenObjectStorage: (connectionId: string, connectionName: string, bucket: string) => {
        toQuery();
        editor.current?.createS3BrowserTab?.(connectionId, connectionName, bucket);
      },
      onCreateQueryTab: (query: string, database: string, connectionId: string) => {
        toQuery();
        if (database) editor.current?.createQueryTabWithDatabase?.(database, query, connectionId);
        else editor.current?.createNewTab?.('query');
      },
      onCreateAndExecuteQuery: (query: string, database: string, connectionId: string) => {
        toQuery();
        editor.current?.createAndExecuteQuery?.(query, database, connectionId);
      },
      QueryBuilder: QueryBuilderDialog,
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [changeView],
  );

  const showResults = !layout.bottomCollapsed && activeTabType === 'query' && tabCount > 0;

  return (
    <div
      data-testid="workbench"
      data-view={layout.view}
      className="flex h-screen w-screen flex-col bg-background text-foreground"
    >
      <header className="mx-2 mt-2 shrink-0 overflow-hidden rounded-md border bg-card" data-testid="workbench-toolbar">
        <TooltipProvider delayDuration={400}>
          <MainToolbar
            onViewChange={changeView}
            onCreateQueryTab={() => editor.current?.createNewTab?.('query')}
            onOpenSettings={() => openSettings('general')}
          />
        </TooltipProvider>
      </header>
      <div className="flex min-h-0 flex-1 gap-2 p-2 pt-2">
        <PanelGroup direction="horizontal" autoSaveId={undefined} className="min-w-0 flex-1">
          <Panel
            id="left-panel"
            order={1}
            defaultSize={layout.leftSize}
            minSize={5}
            maxSize={40}
            onResize={onResize('leftSize')}
            className="min-w-[48px] overflow-hidden rounded-md border"
          >
            <DatabaseExplorer collapsed={layout.leftCollapsed} refreshTrigger={refreshCounter} {...explorerHandlers} />
          </Panel>
          <PanelResizeHandle className="w-1.5 transition-colors hover:bg-border data-[resize-handle-state=drag]:bg-primary/40" />
          <Panel id="main-area" order={2} defaultSize={100 - layout.leftSize} minSize={50}>
            <PanelGroup direction="horizontal">
              <Panel id="centre" order={1} defaultSize={100} minSize={40}>
                <PanelGroup direction="vertical">
                  <Panel
                    id="editor"
                    order={1}
                    defaultSize={showResults && hasResults ? 100 - layout.bottomSize : 100}
                    minSize={30}
                    className="overflow-hidden rounded-md border"
                  >
                    <TabEditorSlot
                      ref={editor}
                      currentTimeRange={timeRange}
                      onQueryResult={shownResults.single}
                      onBatchQueryResults={shownResults.batch}
                      onActiveTabTypeChange={setActiveTabType}
                      onTabCountChange={onTabCountChange}
                    />
                  </Panel>
                  {showResults && hasResults && (
                    <>
                      <PanelResizeHandle className="h-1.5 transition-colors hover:bg-border" />
                      <Panel
                        id="bottom-panel"
                        order={2}
                        defaultSize={layout.bottomSize}
                        minSize={10}
                        maxSize={70}
                        onResize={onResize('bottomSize')}
                        className="overflow-hidden rounded-md border"
                      >
                        <ResultPanelSlot />
                      </Panel>
                    </>
                  )}
                </PanelGroup>
              </Panel>
              {rightFunction && (
                <>
                  <PanelResizeHandle className="w-1.5 transition-colors hover:bg-border" />
                  <Panel
                    id="right-panel"
                    order={2}
                    defaultSize={layout.rightSize}
                    minSize={15}
                    maxSize={50}
                    onResize={onResize('rightSize')}
                    className="overflow-hidden rounded-md border"
                  >
                    <RightFunctionPanel
                      selectedFunction={rightFunction}
                      onClose={() => setRightFunction(null)}
                      historyTab={historyTab}
                      onRestoreTabs={(tabs) => {
                        changeView('query');
                        restoreWorkspaceTabs(tabs);
                      }}
                    />
                  </Panel>
                </>
              )}
            </PanelGroup>
          </Panel>
        </PanelGroup>
        <TooltipProvider delayDuration={400}>
          <NotifiedFunctionBar
            selectedFunction={rightFunction}
            onFunctionSelect={setRightFunction}
            availableFunctions={functions}
            className="rounded-md border"
          />
        </TooltipProvider>
        <SaveQueryHost />
        <SaveChartHost />
        <ResultWarmUp />
      </div>
      <DatabasesSheet
        open={infoConnection !== null}
        connectionId={infoConnection ?? ''}
        database={infoDatabase}
        onClose={() => setInfoConnection(null)}
      />
    </div>
  );
}
