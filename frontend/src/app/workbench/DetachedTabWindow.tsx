// A window that holds one tab taken out of the main window, with a button that gives it back.
import { ArrowLeftToLine, Loader2, Play } from 'lucide-react';
import { Component, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { cn, currentWindowLabel, logger, showMessage, userErrorText } from '@core';
import { Button, ChoiceList, plainChoices } from '@components';
import { useConnectionStore, useOpenedDatabasesStore, WorkspaceApi } from '@connections';
import { t as translate, useTranslation } from '@i18n';
import {
  ConfirmDialogHost,
  ResultPanel,
  confirmAction,
  rememberDetached,
  reviveStoredResult,
  shownTabTitle,
  storedExecutorConnection,
  useQueryExecutor,
  type DetachedRecord,
  type EditorTab,
  type StoredResult,
} from '@query';

import { AppApi } from '../api/appApi';
import { requestResults, sendResultsBack, type HandoverResults } from '../detached/resultHandover';

/** A tab as its own window receives it: the stored record, which may come without its modified flag. */
export type DetachedTab = Omit<DetachedRecord, 'modified'> & Partial<Pick<DetachedRecord, 'modified'>>;

export interface DetachedTabWindowProps {
  tab: DetachedTab;
  onClose: () => void;
}

//! The databases open for a connection, by the opened-databases keys "connection/database".
export function databasesOf(keys: readonly string[], connectionId: string | null | undefined): string[] {
  if (!connectionId) return [];
  const prefix = `${connectionId}/`;
  return keys.filter((key) => key.startsWith(prefix)).map((key) => key.slice(prefix.length));
}

class RenderGuard extends Component<{ children: ReactNode }, { error: Error | null }> {
  override state = { error: null as Error | null };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  override componentDidCatch(error: Error) {
    logger.error('❌ DetachedTabWindow 渲染错误:', error);
  }
  override render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="flex h-screen flex-col items-center justify-center gap-2 p-6 text-center">
        <h2 className="text-lg font-semibold">{translate('tabs:detached.render_error')}</h2>
        <p className="text-sm text-muted-foreground">{translate('tabs:detached.render_error_description')}</p>
        <pre className="max-w-xl whitespace-pre-wrap text-xs text-destructive">{this.state.error.message}</pre>
      </div>
    );
  }
}

export function DetachedTabWindow(props: DetachedTabWindowProps) {
  return (
    <RenderGuard>
      <DetachedTabBody {...props} />
    </RenderGuard>
  );
}

function DetachedTabBody({ tab, onClose }: DetachedTabWindowProps) {
  // The hook loads the namespace in this window too; the page's global lookup would not.
  const { t } = useTranslation('tabs');
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const openedKeys = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  const [content, setContent] = useState(tab.content ?? '');
  const [savedContent, setSavedContent] = useState(tab.content ?? '');
  const [results, setResults] = useState<HandoverResults | null>(null);
  const [database, setDatabase] = useState<string>(tab.database ?? '');
  const [reattaching, setReattaching] = useState(false);
  // A tab that left unsaved stays unsaved here until it is saved.
  const [cameUnsaved, setCameUnsaved] = useState(Boolean(tab.modified));
  const modified = content !== savedContent || cameUnsaved;
  const contentRef = useRef(content);
  contentRef.current = content;
  const databaseRef = useRef(database);
  databaseRef.current = database;
  const editorRef = useRef<HTMLTextAreaElement | null>(null);

  useEffect(() => {
    let cancelled = false;
    requestResults(tab.id)
      .then((handed) => !cancelled && handed && setResults(handed))
      .catch((error: unknown) => logger.error('❌ 恢复查询结果失败:', error));
    return () => {
      cancelled = true;
    };
  }, [tab.id]);

  useEffect(() => {
    if (tab.connectionId && tab.connectionId !== useConnectionStore.getState().activeConnectionId)
      useConnectionStore.getState().setActiveConnection(tab.connectionId);
  }, [tab.connectionId]);

  const connectionId = tab.connectionId || activeConnectionId;
  const databases = useMemo(() => databasesOf(openedKeys, connectionId), [openedKeys, connectionId]);
  useEffect(() => {
    if (connectionId && tab.database && !databases.includes(tab.database))
      useOpenedDatabasesStore.getState().openDatabase(connectionId, tab.database);
  }, [connectionId, tab.database, databases]);
  useEffect(() => {
    if (!tab.database && !database && databases[0]) setDatabase(databases[0]);
  }, [tab.database, database, databases]);

  // The text is kept in the back end's workspace tab store; only a stored text counts as saved.
  // The main window keeps this tab's record until it comes back: the latest text and database,
  // and whether they are saved.
  useEffect(() => {
    const timer = setTimeout(() => {
      rememberDetached({
        id: tab.id,
        title: tab.title,
        content,
        type: tab.type,
        modified,
        ...(connectionId ? { connectionId } : {}),
        ...(database ? { database } : {}),
        ...(tab.tableName ? { tableName: tab.tableName } : {}),
      });
    }, 300);
    return () => clearTimeout(timer);
  }, [tab, content, database, connectionId, modified]);

  // The tab runs here as it would in the main window: its own connection and database.
  const [run, setRun] = useState<{ results: StoredResult[]; statements: string[]; time: number } | null>(null);
  const connection = useConnectionStore((state) => state.connections.find((entry) => entry.id === connectionId));
  const executor = useQueryExecutor({
    getTab: (id): EditorTab | undefined =>
      id === tab.id
        ? {
            id: tab.id,
            title: tab.title,
            content: contentRef.current,
            type: 'query',
            modified: false,
            saved: true,
            ...(connectionId ? { connectionId } : {}),
            ...(databaseRef.current ? { database: databaseRef.current } : {}),
          }
        : undefined,
    getConnection: storedExecutorConnection,
    activeConnectionId: connectionId ?? null,
    onUpdateTab: () => undefined,
    onResults: (_id, results, statements, time) => setRun({ results, statements, time }),
    confirm: (request) => confirmAction(request),
  });
  const runTab = useCallback(() => {
    if (tab.type !== 'query') return;
    const area = editorRef.current;
    const selected = area ? area.value.slice(area.selectionStart, area.selectionEnd) : '';
    void executor.executeQuery(tab.id, selected);
  }, [executor, tab.id, tab.type]);
  const handed = useMemo(() => {
    if (!results) return null;
    const list = (results.queryResults ?? (results.queryResult ? [results.queryResult] : []))
      .map(reviveStoredResult)
      .filter((entry): entry is StoredResult => entry !== null);
    if (list.length === 0) return null;
    return { results: list, statements: results.executedQueries ?? [], time: results.executionTime ?? 0 };
  }, [results]);
  const shown = run ?? handed;

  const save = useCallback(async () => {
    const text = contentRef.current;
    try {
      await WorkspaceApi.saveTabToWorkspace(
        tab.id,
        tab.title,
        text,
        tab.type,
        database || undefined,
        connectionId ?? undefined,
        tab.tableName,
      );
      setSavedContent(text);
      setCameUnsaved(false);
      showMessage.success(t('tabs:detached.saved'), undefined, 'query');
    } catch (error) {
      logger.error('❌ 保存独立窗口标签失败:', error);
      showMessage.error(t('tabs:detached.save_failed', { error: userErrorText(error) }), undefined, 'query');
    }
  }, [tab, database, connectionId, t]);

  const reattach = useCallback(async () => {
    setReattaching(true);
    try {
      const windowLabel = currentWindowLabel();
      // The last run here goes back with the tab, else what came with it.
      const latest: HandoverResults | null = run
        ? { queryResults: run.results, executedQueries: run.statements, executionTime: run.time }
        : results;
      if (latest) await sendResultsBack(tab.id, latest);
      await AppApi.reattachTab({
        id: tab.id,
        title: tab.title,
        content: contentRef.current,
        type: tab.type,
        connectionId: connectionId ?? undefined,
        database: database || undefined,
        tableName: tab.tableName,
        modified,
        windowLabel,
      });
    } catch (error) {
      logger.error('❌ 移回主窗口失败:', error);
      showMessage.error(t('tabs:detached.reattach_failed'), undefined, 'query');
      setReattaching(false);
    }
  }, [tab, results, run, connectionId, database, modified, t]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      const key = event.key.toLowerCase();
      if (['c', 'v', 'x', 'a'].includes(key)) return;
      if (key === 'enter') {
        event.preventDefault();
        runTab();
        return;
      }
      if (key === 's') {
        event.preventDefault();
        if (contentRef.current !== savedContent) void save();
      } else if (key === 'w') {
        event.preventDefault();
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [save, onClose, savedContent, runTab]);

  if (tab.type === 'data-browser' && (!tab.connectionId || !tab.database || !tab.tableName)) {
    return (
      <div className="flex h-screen flex-col items-center justify-center gap-2 p-6">
        <h2 className="text-lg font-semibold">{t('tabs:detached.browser_config_error')}</h2>
        <p className="text-sm text-muted-foreground">{t('tabs:detached.browser_config_missing')}</p>
        <pre className="rounded bg-muted p-3 text-xs">
          {JSON.stringify(
            { connectionId: tab.connectionId, database: tab.database, tableName: tab.tableName },
            null,
            2,
          )}
        </pre>
      </div>
    );
  }

  return (
    <div data-testid="detached-tab-window" className="flex h-screen w-screen flex-col bg-background text-foreground">
      <header className="flex h-11 shrink-0 items-center gap-2 border-b px-3">
        <span className="truncate text-sm font-medium">{shownTabTitle(tab.title)}</span>
        {modified && <span className="text-orange-500">●</span>}
        <span className="text-xs text-muted-foreground">({tab.type})</span>
        <div className="ml-auto flex items-center gap-2">
          {databases.length > 0 && (
            <ChoiceList
              value={database || undefined}
              onChange={setDatabase}
              choices={plainChoices(databases)}
              placeholder={t('tabs:detached.database')}
              className="h-7 w-44 text-xs"
            />
          )}
          {tab.type === 'query' && (
            <Button size="sm" onClick={runTab} disabled={executor.loading || !connectionId} data-testid="detached-run">
              {executor.loading ? <Loader2 className="mr-2 h-4 w-4 animate-spin" /> : <Play className="mr-2 h-4 w-4" />}
              {t('tabs:detached.run')}
            </Button>
          )}
          <Button
            size="sm"
            variant="outline"
            onClick={() => void reattach()}
            disabled={reattaching}
            data-testid="detached-reattach"
          >
            {reattaching ? (
              <Loader2 className="mr-2 h-4 w-4 animate-spin" />
            ) : (
              <ArrowLeftToLine className="mr-2 h-4 w-4" />
            )}
            {t('tabs:detached.reattach')}
          </Button>
        </div>
      </header>
      <main className="flex min-h-0 flex-1 flex-col gap-2 p-2">
        <textarea
          ref={editorRef}
          data-testid="detached-editor"
          value={content}
          onChange={(event) => setContent(event.target.value)}
          spellCheck={false}
          className={cn(
            'w-full resize-none rounded-md border bg-background p-3 font-mono text-sm focus:outline-none focus:ring-2 focus:ring-ring',
            shown ? 'h-2/5 shrink-0' : 'flex-1',
          )}
        />
        {shown && (
          <div data-testid="detached-results" className="min-h-0 flex-1 overflow-hidden rounded-md border">
            <ResultPanel
              queryResults={shown.results}
              executedQueries={shown.statements}
              executionTime={shown.time}
              onClearResult={() => {
                setRun(null);
                setResults(null);
              }}
              connection={
                connection
                  ? { id: connection.id, dbType: connection.dbType ?? 'influxdb', version: connection.version ?? '1.x' }
                  : undefined
              }
              database={database || undefined}
            />
          </div>
        )}
      </main>
      <ConfirmDialogHost />
      <footer className="flex h-7 shrink-0 items-center gap-3 border-t px-3 text-xs text-muted-foreground">
        <span>{t('tabs:detached.type', { type: tab.type })}</span>
        {tab.type === 'data-browser' && <span>{t('tabs:detached.table', { table: tab.tableName })}</span>}
        {modified && <span>{t('tabs:detached.modified')}</span>}
        {database && <span>{t('tabs:detached.database_line', { database })}</span>}
        <span className="ml-auto">{t('tabs:detached.save_key')}</span>
        <span>{t('tabs:detached.close_key')}</span>
      </footer>
    </div>
  );
}
