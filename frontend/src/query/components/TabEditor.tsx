// The centre of the workbench: the tab strip, the active tab's editor with its toolbar, and the
// results of that tab below. Every editor stays mounted (its undo history with it); each one
// writes only into its own tab, and each run names the tab it belongs to.
import { FilePlus2 } from 'lucide-react';
import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useMemo,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from 'react';

import { Button, TooltipProvider } from '@components';
import { useConnectionStore, useOpenedDatabasesStore } from '@connections';
import { takePageEvent } from '@core';
import { useTranslation } from '@i18n';

import { useAppCloseGuard } from '../hooks/useAppCloseGuard';
import { useServerDatabases } from '../hooks/useServerDatabases';
import { useControllerSettings } from '../hooks/useControllerSettings';
import { impliedDatabase, storedExecutorConnection, useQueryExecutor } from '../hooks/useQueryExecutor';
import { useTabFileOperations } from '../hooks/useTabFileOperations';
import { createDataBrowserTab, createQueryTab, createS3BrowserTab } from '../hooks/useTabOperations';
import { newTabId, useTabStore, type EditorTab } from '../state/useTabStore';
import { setCompletionContext } from '../utils/completionContext';
import { dialectOfConnection, type Dialect } from '../utils/dialects';
import { formatByDialect } from '../utils/formatter';
import { parseStatements } from '../utils/statements';
import { notify } from '../utils/notify';
import type { StoredResult } from '../utils/results';
import type { TimeFilter } from '../utils/timeFilter';
import { ConfirmDialogHost, confirmAction } from './ConfirmDialogHost';
import type { CodeMirrorEditorHandle } from './editor/CodeMirrorEditor';
import { EditorManager, markFailures } from './editor/deferredEditor';
import { TabBar } from './tabs/TabBar';
import { QueryToolbar, type ToolbarConnection } from './toolbar/QueryToolbar';
import { builderDialectOf } from '../builder/dialect';
import { QueryBuilderDialog } from './deferred';

export interface TabEditorHandle {
  executeQueryWithContent(statement: string, database: string): Promise<void>;
  createDataBrowserTab(connectionId: string, database: string, tableName: string): void;
  createS3BrowserTab(connectionId: string, connectionName: string, defaultBucket?: string): void;
  createNewTab(type?: string): void;
  createQueryTabWithDatabase(database: string, statement?: string, connectionId?: string): void;
  createAndExecuteQuery(statement: string, database: string, connectionId?: string): void;
  setSelectedDatabase(name: string): void;
}

export interface TabEditorProps {
  /** The active tab's results (or nothing), whenever the tab or its results change. */
  onQueryResult?: (result: StoredResult | undefined) => void;
  onBatchQueryResults?: (results: StoredResult[], statements: string[], executionTime: number) => void;
  onActiveTabTypeChange?: (type: string) => void;
  onTabCountChange?: (count: number) => void;
  /** Passed by the workbench; not read. */
  expandedDatabases?: string[];
  /** Taken over once when the tab store has no range yet. */
  currentTimeRange?: TimeFilter;
  /** Content of data-browser and object-storage tabs, drawn by their own areas. */
  renderBrowserTab?: (tab: EditorTab) => ReactNode;
}

/** Where a new query tab opens: on the tree's selection, else on the active connection. */
function newTabPlace(): { connectionId?: string; database?: string } {
  const connections = useConnectionStore.getState();
  const state = useTabStore.getState();
  const current = state.tabs.find((tab) => tab.id === state.activeKey);
  const connectionId = connections.treeConnectionId ?? connections.activeConnectionId ?? undefined;
  // Another connection's database is not carried over: the tab takes one opened under its own.
  const opened = useOpenedDatabasesStore.getState().openedDatabasesList;
  const database =
    current?.connectionId === connectionId
      ? current?.database
      : opened.includes(`${connectionId}/${state.selectedDatabase}`)
        ? state.selectedDatabase
        : undefined;
  return { ...(connectionId ? { connectionId } : {}), ...(database ? { database } : {}) };
}

export const TabEditor = forwardRef<TabEditorHandle, TabEditorProps>(function TabEditor(
  { renderBrowserTab, onActiveTabTypeChange, onQueryResult, onBatchQueryResults, onTabCountChange, currentTimeRange },
  ref,
): ReactElement {
  const { t } = useTranslation('tabs');
  const tabs = useTabStore((state) => state.tabs);
  const activeKey = useTabStore((state) => state.activeKey);
  const selectedTimeRange = useTabStore((state) => state.selectedTimeRange);
  const { setTabs, setActiveKey, updateTab, setSelectedDatabase, setSelectedTimeRange } = useTabStore.getState();
  const connections = useConnectionStore((state) => state.connections);
  const connectedIds = useConnectionStore((state) => state.connectedConnectionIds);
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const setActiveConnection = useConnectionStore((state) => state.setActiveConnection);
  const opened = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  const { settings } = useControllerSettings();
  const files = useTabFileOperations();
  const editors = useRef(new Map<string, CodeMirrorEditorHandle>());
  const [builder, setBuilder] = useState<{ tabId: string; connectionId: string; database: string } | null>(null);
  useAppCloseGuard();

  const activeTab = tabs.find((tab) => tab.id === activeKey);
  const connectionOf = storedExecutorConnection;

  const executor = useQueryExecutor({
    getTab: (id) => useTabStore.getState().tabs.find((tab) => tab.id === id),
    getConnection: connectionOf,
    activeConnectionId,
    selectedTimeRange: selectedTimeRange ?? null,
    onUpdateTab: (id, changes) => useTabStore.getState().updateTab(id, changes),
    onResults: (tabId, results, statements) => markFailures(editors.current.get(tabId)?.getView(), results, statements),
    confirm: (request) => confirmAction(request),
  });

  const tabConnectionId = activeTab?.connectionId ?? activeConnectionId ?? undefined;
  const dialectOf = (tab: EditorTab): Dialect =>
    dialectOfConnection(connectionOf(tab.connectionId ?? activeConnectionId ?? undefined));

  const serverDatabases = useServerDatabases(
    tabConnectionId,
    connections.find((connection) => connection.id === tabConnectionId),
    connectedIds,
  );
  const databases = useMemo(() => {
    if (!tabConnectionId) return [];
    const prefix = `${tabConnectionId}/`;
    const names = opened
      .filter((key) => key.startsWith(prefix))
      .map((key) => key.slice(prefix.length))
      .filter((rest) => !rest.startsWith('org:') && rest !== 's3');
    return [...names, ...serverDatabases.filter((name) => !names.includes(name))];
  }, [opened, tabConnectionId, serverDatabases]);

  // A tab without a database takes the first one opened under its connection.
  useEffect(() => {
    if (activeTab?.type === 'query' && !activeTab.database && databases[0]) {
      updateTab(activeTab.id, {
        database: databases[0],
        ...(activeTab.connectionId ? {} : tabConnectionId ? { connectionId: tabConnectionId } : {}),
      });
    }
  }, [activeTab, databases, tabConnectionId, updateTab]);

  // Without an active tab, or with a stale one, the last tab becomes active.
  useEffect(() => {
    if (tabs.length > 0 && !tabs.some((tab) => tab.id === activeKey))
      setActiveKey((tabs[tabs.length - 1] as EditorTab).id);
  }, [tabs, activeKey, setActiveKey]);

  // The menu, the toolbar and the shortcuts act on the shown tab's connection, and with no tab on
  // the tree's selection; connecting elsewhere in the meantime makes that one active until the next switch.
  const shownConnectionId = activeTab?.connectionId;
  useEffect(() => {
    const store = useConnectionStore.getState();
    if (shownConnectionId && shownConnectionId !== store.activeConnectionId)
      store.setActiveConnection(shownConnectionId);
  }, [activeKey, shownConnectionId]);
  const treeConnectionId = useConnectionStore((state) => state.treeConnectionId);
  const hasTab = activeTab !== undefined;
  useEffect(() => {
    const store = useConnectionStore.getState();
    if (!hasTab && treeConnectionId && treeConnectionId !== store.activeConnectionId)
      store.setActiveConnection(treeConnectionId);
  }, [hasTab, treeConnectionId]);

  const activeTabType = activeTab?.type;
  useEffect(() => {
    if (activeTabType) onActiveTabTypeChange?.(activeTabType);
  }, [activeTabType, onActiveTabTypeChange]);
  useEffect(() => onTabCountChange?.(tabs.length), [tabs.length, onTabCountChange]);
  useEffect(() => {
    if (currentTimeRange && !useTabStore.getState().selectedTimeRange) setSelectedTimeRange(currentTimeRange);
    // Once, at mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The result panel shows the active tab's own results: switching tabs restores each one's, and a
  // run that ends after a switch lands in its tab only. They are handed over as the store changes,
  // not from an effect after this editor's render, so that the panel draws them in the same pass.
  const callbacks = useRef({ onQueryResult, onBatchQueryResults });
  callbacks.current = { onQueryResult, onBatchQueryResults };
  useEffect(() => {
    let last: { key: string; results: unknown; count: number } | null = null;
    const forward = (state: ReturnType<typeof useTabStore.getState>): void => {
      const tab = state.tabs.find((entry) => entry.id === state.activeKey);
      const query = tab?.type === 'query' ? tab : undefined;
      const results = query ? (query.queryResults ?? query.queryResult) : undefined;
      if (last && last.key === state.activeKey && last.results === results && last.count === state.tabs.length) return;
      last = { key: state.activeKey, results, count: state.tabs.length };
      const shown = query ? (query.queryResults ?? (query.queryResult ? [query.queryResult] : undefined)) : undefined;
      const { onQueryResult: single, onBatchQueryResults: batch } = callbacks.current;
      if (!query || !shown || shown.length === 0) {
        single?.(undefined);
        batch?.([], [], 0);
        return;
      }
      // The single result first: a workbench may keep only what the last call handed over.
      if (shown.length === 1) single?.(shown[0]);
      batch?.(shown, query.executedQueries ?? [], query.executionTime ?? 0);
    };
    forward(useTabStore.getState());
    return useTabStore.subscribe(forward);
  }, []);

  // Completion reads the schema of the tab being edited.
  useEffect(() => {
    if (activeTab?.type !== 'query') return;
    setCompletionContext(tabConnectionId ?? null, activeTab.database ?? null, dialectOf(activeTab));
  });

  const run = useCallback(
    (tabId: string) => {
      const selection = editors.current.get(tabId)?.getSelectedText() ?? '';
      void executor.executeQuery(tabId, selection);
    },
    [executor],
  );

  // The native menu's query and file items reach the editor as in-page events.
  const menuWork = useRef({ run, executor, files, dialectOf, t });
  menuWork.current = { run, executor, files, dialectOf, t };
  useEffect(() => {
    const activeQueryTab = (): EditorTab | undefined => {
      const state = useTabStore.getState();
      return state.tabs.find((tab) => tab.id === state.activeKey && tab.type === 'query');
    };
    // Each handler takes its event; the ones that report their own outcome say so.
    const withTab = (work: (tab: EditorTab, event: Event) => boolean) => (event: Event) => {
      const tab = activeQueryTab();
      if (!tab) {
        takePageEvent(event, true);
        notify('warning', menuWork.current.t('query:menu_events.need_query_tab'));
        return;
      }
      takePageEvent(event, work(tab, event));
    };
    const explain = (analyze: boolean) =>
      withTab((tab) => {
        const { executor: running, dialectOf: dialectFor, t: text } = menuWork.current;
        const dialect = dialectFor(tab);
        if (dialect === 'flux' || dialect === 'promql') {
          notify('warning', text('query:menu_events.explain_not_available'));
          return true;
        }
        const selected = editors.current.get(tab.id)?.getSelectedText() ?? '';
        const statement = parseStatements(selected.trim() ? selected : tab.content, dialect)[0];
        if (!statement) {
          notify('warning', text('query:run_notice.need_statement', { defaultValue: '请输入查询语句' }));
          return true;
        }
        const bare = statement.replace(/^\s*explain\s+(analyze\s+)?/i, '');
        void running.executeQueryWithContent(tab.id, `EXPLAIN ${analyze ? 'ANALYZE ' : ''}${bare}`, tab.database ?? '');
        return true;
      });
    const handlers: Record<string, (event: Event) => void> = {
      'save-current-query': withTab((tab) => {
        void menuWork.current.files.saveCurrentTab(tab.id).catch(() => undefined);
        return true;
      }),
      'save-query-as': withTab((tab) => {
        void menuWork.current.files.saveFileAs(tab.id).catch(() => undefined);
        return true;
      }),
      'execute-query': withTab((tab) => {
        menuWork.current.run(tab.id);
        return false;
      }),
      'execute-selection': withTab((tab) => {
        menuWork.current.run(tab.id);
        return false;
      }),
      'stop-query': (event) => {
        if (menuWork.current.executor.stop()) {
          takePageEvent(event);
          return;
        }
        takePageEvent(event, true);
        notify('info', menuWork.current.t('query:menu_events.nothing_running'));
      },
      'editor-command': withTab((tab, event) => {
        const command = (event as CustomEvent<{ command?: string } | undefined>).detail?.command;
        const editor = editors.current.get(tab.id);
        if (command === 'copy_line') editor?.copyLineDown();
        else if (command === 'toggle_comment') editor?.toggleComment();
        return false;
      }),
      'format-query': withTab((tab) => {
        const formatted = formatByDialect(tab.content, menuWork.current.dialectOf(tab));
        useTabStore.getState().updateTabContent(tab.id, formatted);
        notify('success', menuWork.current.t('notice.formatted'));
        return true;
      }),
      'explain-query': explain(true),
      'show-query-plan': explain(false),
      'new-query-tab': (event) => {
        takePageEvent(event);
        const place = newTabPlace();
        createQueryTab(place.database, undefined, place.connectionId);
      },
      'open-file-content': (event) => {
        const detail = (event as CustomEvent<{ content?: string; filename?: string }>).detail;
        if (typeof detail?.content !== 'string') return;
        const state = useTabStore.getState();
        const tab = createQueryTab(
          state.selectedDatabase,
          detail.content,
          useConnectionStore.getState().activeConnectionId ?? undefined,
        );
        const name = detail.filename?.split(/[\\/]/).pop();
        state.updateTab(tab.id, {
          ...(name ? { title: name.replace(/\.(sql|txt)$/i, '') } : {}),
          ...(detail.filename ? { filePath: detail.filename } : {}),
        });
        takePageEvent(event);
      },
    };
    for (const [name, handler] of Object.entries(handlers)) document.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of Object.entries(handlers)) document.removeEventListener(name, handler);
    };
  }, []);

  const createNewTab = useCallback(
    (type = 'query') => {
      const state = useTabStore.getState();
      if (type === 'query') {
        const place = newTabPlace();
        createQueryTab(place.database, undefined, place.connectionId);
        return;
      }
      const tab: EditorTab = {
        id: newTabId(),
        title: t(type === 'table' ? 'new_title.table' : 'new_title.database', { number: state.tabs.length + 1 }),
        content: '',
        type: type === 'table' ? 'table' : 'database',
        modified: true,
        saved: false,
      };
      state.addTab(tab);
    },
    [t],
  );

  useImperativeHandle(
    ref,
    (): TabEditorHandle => ({
      executeQueryWithContent: (statement, database) =>
        executor.executeQueryWithContent(useTabStore.getState().activeKey, statement, database),
      createDataBrowserTab: (connectionId, database, tableName) =>
        void createDataBrowserTab(connectionId, database, tableName),
      createS3BrowserTab: (connectionId, connectionName, defaultBucket) =>
        void createS3BrowserTab(connectionId, connectionName, defaultBucket),
      createNewTab,
      createQueryTabWithDatabase: (database, statement, connectionId) => {
        createQueryTab(database, statement, connectionId ?? activeConnectionId ?? undefined);
        setSelectedDatabase(database);
      },
      createAndExecuteQuery: (statement, database, connectionId) => {
        const tab = createQueryTab(database, statement, connectionId ?? activeConnectionId ?? undefined);
        setSelectedDatabase(database);
        // The run names its tab: a switch in the meantime cannot send it elsewhere.
        setTimeout(() => void executor.executeQueryWithContent(tab.id, statement, database), 100);
      },
      setSelectedDatabase,
    }),
    [executor, createNewTab, activeConnectionId, setSelectedDatabase],
  );

  const toolbarConnections: ToolbarConnection[] = connections.map((connection) => ({
    id: connection.id,
    name: connection.name,
    dbType: connection.dbType ?? 'influxdb',
    version: connection.version ?? '1.x',
    connected: connectedIds.includes(connection.id),
  }));

  return (
    <TooltipProvider delayDuration={400}>
      <div className="flex h-full min-h-0 flex-col" data-testid="tab-editor">
        <TabBar
          tabs={tabs}
          activeKey={activeKey}
          onTabsChange={setTabs}
          onActiveKeyChange={setActiveKey}
          onSaveTab={files.saveCurrentTab}
          onSaveTabAs={files.saveFileAs}
          onSaveAllTabs={files.saveAllTabs}
          onCreateNewTab={() => createNewTab('query')}
        />
        {tabs.length === 0 ? (
          <div className="flex flex-1 flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
            <span>{t('noOpenTabs')}</span>
            <Button size="sm" onClick={() => createNewTab('query')} data-testid="create-first-tab">
              <FilePlus2 />
              {t('createTab')}
            </Button>
          </div>
        ) : (
          <div className="flex min-h-0 flex-1 flex-col">
            {activeTab?.type === 'query' && (
              <QueryToolbar
                connections={toolbarConnections}
                databases={databases}
                selectedConnectionId={tabConnectionId}
                selectedDatabase={activeTab.database}
                runsWithoutDatabase={
                  impliedDatabase(
                    connectionOf(activeTab.connectionId ?? activeConnectionId ?? undefined),
                    activeTab.content,
                  ) !== null
                }
                selectedTimeRange={selectedTimeRange}
                onConnectionChange={(id) => {
                  setActiveConnection(id);
                  const { database: _dropped, ...rest } = activeTab;
                  setTabs(
                    useTabStore
                      .getState()
                      .tabs.map((tab) => (tab.id === activeTab.id ? { ...rest, connectionId: id } : tab)),
                  );
                  notify('info', t('notice.source_switched'));
                }}
                onDatabaseChange={(name) => {
                  updateTab(activeTab.id, {
                    database: name,
                    ...(tabConnectionId ? { connectionId: tabConnectionId } : {}),
                  });
                  setSelectedDatabase(name);
                }}
                onTimeRangeChange={setSelectedTimeRange}
                onExecuteQuery={() => run(activeTab.id)}
                onSaveQuery={() => void files.saveCurrentTab(activeTab.id).catch(() => undefined)}
                onFormatSQL={() => {
                  const formatted = formatByDialect(activeTab.content, dialectOf(activeTab));
                  useTabStore.getState().updateTabContent(activeTab.id, formatted);
                  notify('success', t('notice.formatted'));
                }}
                {...(tabConnectionId && builderDialectOf(connectionOf(tabConnectionId))
                  ? {
                      onOpenQueryBuilder: () =>
                        activeTab.database &&
                        setBuilder({
                          tabId: activeTab.id,
                          connectionId: tabConnectionId,
                          database: activeTab.database,
                        }),
                    }
                  : {})}
                onStopQuery={() => {
                  if (executor.stop()) notify('info', t('query:run_notice.stopped'));
                }}
                loading={executor.loading}
              />
            )}
            <div className="relative min-h-0 flex-1">
              {tabs.map((tab) =>
                tab.type === 'query' ? (
                  <EditorManager
                    key={tab.id}
                    tab={tab}
                    active={tab.id === activeKey}
                    dialect={dialectOf(tab)}
                    completion={settings.query.auto_complete}
                    onRun={run}
                    editorRef={(id, handle) => {
                      if (handle) editors.current.set(id, handle);
                      else editors.current.delete(id);
                    }}
                  />
                ) : (
                  // Browser tabs stay mounted while hidden, so going back to one keeps its page.
                  <div key={tab.id} className={tab.id === activeKey ? 'h-full min-h-0' : 'hidden'}>
                    {(tab.type === 'data-browser' || tab.type === 's3-browser') && renderBrowserTab
                      ? renderBrowserTab(tab)
                      : null}
                  </div>
                ),
              )}
            </div>
          </div>
        )}
        <ConfirmDialogHost />
        <QueryBuilderDialog
          open={builder !== null}
          connectionId={builder?.connectionId ?? ''}
          database={builder?.database ?? ''}
          table=""
          onClose={() => setBuilder(null)}
          onExecute={(statement) => {
            if (!builder) return;
            const { connectionId, database } = builder;
            // The statement runs in a tab of its own: the tab it was built from keeps its text.
            const created = createQueryTab(database, statement, connectionId);
            setTimeout(() => void executor.executeQueryWithContent(created.id, statement, database), 100);
          }}
        />
      </div>
    </TooltipProvider>
  );
});
