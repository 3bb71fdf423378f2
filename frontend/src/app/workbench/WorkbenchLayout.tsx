// The main window's workbench: toolbar on top, the explorer on the left, the tab editor with its
// results in the centre, the function strip on the right. Panel sizes, collapsed states and the
// view are kept in the user preferences.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { Panel, PanelGroup, PanelResizeHandle } from 'react-resizable-panels';
import { useLocation, useNavigate } from 'react-router';

import { DatabaseExplorer, DatabasesSheet } from '@explorer';
import { useBackendNotifications } from '@panels';
import { QueryBuilderDialog, useTabStore, type RightFunction } from '@query';

import { VIEW_ROUTES, type LayoutState } from './layoutPersistence';
import { hasShownResults, shownResults, useShownResultsStore } from './shownResults';
import type { TabEditorHandle } from './slots';
import { EditorColumn, FunctionStrip, RightPanel, WorkbenchToolbar } from './WorkbenchPanels';
import { useWorkbenchEvents } from './useWorkbenchEvents';
import {
  PANEL_ADDRESSES,
  SAVE_DEBOUNCE_MS,
  useLayoutFollowsPreferences,
  useRightFunctions,
  useWorkbenchLayout,
} from './useWorkbenchLayout';

/** The explorer's requests to open something in the query area. */
function useExplorerHandlers(changeView: (view: string) => void, editor: RefObject<TabEditorHandle | null>) {
  return useMemo(() => {
    const toQuery = () => changeView('query');
    return {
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
    };
  }, [changeView, editor]);
}

/** What the tab editor reports from its first effects, read from the store at first: restored tabs
 * do not draw the first screen a second time at once. */
function useEditorReports() {
  const [activeTabType, setActiveTabType] = useState<string>(() => {
    const { tabs, activeKey } = useTabStore.getState();
    return tabs.find((tab) => tab.id === activeKey)?.type ?? 'query';
  });
  const [tabCount, setTabCount] = useState(() => useTabStore.getState().tabs.length);
  // Stable, and a no-op when nothing changes: the editor reports its count from an effect, so a
  // fresh callback or a fresh empty result on every render would re-render the workbench forever.
  const onTabCountChange = useCallback((count: number) => {
    setTabCount(count);
    if (count === 0) shownResults.clear();
  }, []);
  return { activeTabType, setActiveTabType, tabCount, onTabCountChange };
}

/** The connection whose databases sheet is open, and the active tab's database when it is of it. */
function useDatabaseInfo() {
  const [infoConnection, setInfoConnection] = useState<string | null>(null);
  const infoDatabase = useTabStore((state) => {
    const tab = state.tabs.find((entry) => entry.id === state.activeKey);
    return tab && tab.connectionId === infoConnection ? tab.database || undefined : undefined;
  });
  return { infoConnection, setInfoConnection, infoDatabase };
}

/** Moves to a view: by its address when it has one, else in the layout. */
function useChangeView(
  layoutRef: { readonly current: LayoutState },
  setLayout: (update: (current: LayoutState) => LayoutState) => void,
) {
  const location = useLocation();
  const navigate = useNavigate();
  return useCallback(
    (view: string) => {
      if (view === layoutRef.current.view) return;
      setTimeout(() => {
        const route = VIEW_ROUTES[view];
        if (route && route !== location.pathname) navigate(route);
        else setLayout((current) => ({ ...current, view }));
      }, 50);
    },
    [location.pathname, navigate, layoutRef, setLayout],
  );
}

/** The open right-hand panel: the menu's views that are panels here open theirs, each time they
 * are chosen. */
function useRightPanelChoice(functions: readonly RightFunction[]) {
  const location = useLocation();
  const [rightFunction, setRightFunction] = useState<RightFunction | null>(null);
  const [historyTab, setHistoryTab] = useState<'history' | 'saved'>('history');
  const functionsRef = useRef(functions);
  functionsRef.current = functions;
  useEffect(() => {
    const panel = PANEL_ADDRESSES[location.pathname];
    if (panel && functionsRef.current.includes(panel)) setRightFunction(panel);
  }, [location.pathname, location.key]);
  return { rightFunction, setRightFunction, historyTab, setHistoryTab };
}

/** A panel's new size, kept in the layout and saved a second after the last change. */
function useResizeHandlers(
  layoutRef: { readonly current: LayoutState },
  setLayout: (update: (current: LayoutState) => LayoutState) => void,
  save: () => void,
) {
  const resizeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  return (key: 'leftSize' | 'bottomSize' | 'rightSize') => (size: number) => {
    if (Math.abs(layoutRef.current[key] - size) < 0.01) return;
    setLayout((current) => ({ ...current, [key]: Math.round(size * 100) / 100 }));
    clearTimeout(resizeTimer.current);
    resizeTimer.current = setTimeout(save, SAVE_DEBOUNCE_MS);
  };
}

export function WorkbenchLayout() {
  const location = useLocation();
  useBackendNotifications();
  const functions = useRightFunctions();
  const { layout, setLayout, layoutRef, save, workspace } = useWorkbenchLayout(location);
  const [refreshCounter, setRefreshCounter] = useState(0);
  const hasResults = useShownResultsStore((state) => hasShownResults(state.results));
  const reports = useEditorReports();
  const { rightFunction, setRightFunction, historyTab, setHistoryTab } = useRightPanelChoice(functions);
  useLayoutFollowsPreferences(workspace, location.pathname, layout, setLayout, save);
  const { infoConnection, setInfoConnection, infoDatabase } = useDatabaseInfo();
  useWorkbenchEvents({ save, setLayout, setRefreshCounter, setHistoryTab, setRightFunction, setInfoConnection });
  const editor = useRef<TabEditorHandle>(null);
  const onResize = useResizeHandlers(layoutRef, setLayout, save);
  const changeView = useChangeView(layoutRef, setLayout);
  const explorerHandlers = useExplorerHandlers(changeView, editor);
  const showResults = !layout.bottomCollapsed && reports.activeTabType === 'query' && reports.tabCount > 0;

  return (
    <div
      data-testid="workbench"
      data-view={layout.view}
      className="flex h-screen w-screen flex-col bg-background text-foreground"
    >
      <WorkbenchToolbar onViewChange={changeView} editor={editor} />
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
                <EditorColumn
                  editor={editor}
                  withResults={showResults && hasResults}
                  bottomSize={layout.bottomSize}
                  onBottomResize={onResize('bottomSize')}
                  onActiveTabTypeChange={reports.setActiveTabType}
                  onTabCountChange={reports.onTabCountChange}
                />
              </Panel>
              {rightFunction && (
                <RightPanel
                  selectedFunction={rightFunction}
                  size={layout.rightSize}
                  historyTab={historyTab}
                  onResize={onResize('rightSize')}
                  onClose={() => setRightFunction(null)}
                  onShowQuery={() => changeView('query')}
                />
              )}
            </PanelGroup>
          </Panel>
        </PanelGroup>
        <FunctionStrip
          selectedFunction={rightFunction}
          onFunctionSelect={setRightFunction}
          availableFunctions={functions}
        />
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
