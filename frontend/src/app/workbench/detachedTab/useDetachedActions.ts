// What a tab in its own window does: runs as it would in the main window, saves its text, goes
// back to the main window, and answers its keys.
import { useCallback, useEffect, useMemo, useState, type RefObject } from 'react';

import { currentWindowLabel, logger, showMessage, userErrorText } from '@core';
import { useConnectionStore, WorkspaceApi } from '@connections';
import { useTranslation } from '@i18n';
import {
  confirmAction,
  reviveStoredResult,
  storedExecutorConnection,
  useQueryExecutor,
  useRunning,
  type EditorTab,
  type StoredResult,
} from '@query';

import { AppApi } from '../../api/appApi';
import { sendResultsBack, type HandoverResults } from '../../detached/resultHandover';
import type { DetachedTab } from './useDetachedTab';

export interface DetachedRun {
  results: StoredResult[];
  statements: string[];
  time: number;
}

interface RunSource {
  connectionId: string | null | undefined;
  contentRef: RefObject<string>;
  databaseRef: RefObject<string>;
  editorRef: RefObject<HTMLTextAreaElement | null>;
}

/** The tab runs here as it would in the main window: its own connection and database. */
export function useDetachedRun(tab: DetachedTab, { connectionId, contentRef, databaseRef, editorRef }: RunSource) {
  const [run, setRun] = useState<DetachedRun | null>(null);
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
  }, [executor, tab.id, tab.type, editorRef]);
  const loading = useRunning(executor.running);
  return { run, setRun, connection, loading, runTab };
}

/** The results that came with the tab, as the result panel shows them; none when there are none. */
export function useHandedRun(results: HandoverResults | null): DetachedRun | null {
  return useMemo(() => {
    if (!results) return null;
    const list = (results.queryResults ?? (results.queryResult ? [results.queryResult] : []))
      .map(reviveStoredResult)
      .filter((entry): entry is StoredResult => entry !== null);
    if (list.length === 0) return null;
    return { results: list, statements: results.executedQueries ?? [], time: results.executionTime ?? 0 };
  }, [results]);
}

interface SaveSource {
  contentRef: RefObject<string>;
  database: string;
  connectionId: string | null | undefined;
  markSaved: (text: string) => void;
}

/** Stores the tab's text in the back end's workspace tab store. */
export function useDetachedSave(tab: DetachedTab, { contentRef, database, connectionId, markSaved }: SaveSource) {
  const { t } = useTranslation('tabs');
  return useCallback(async () => {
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
      markSaved(text);
      showMessage.success(t('tabs:detached.saved'), undefined, 'query');
    } catch (error) {
      logger.error('❌ 保存独立窗口标签失败:', error);
      showMessage.error(t('tabs:detached.save_failed', { error: userErrorText(error) }), undefined, 'query');
    }
  }, [tab, database, connectionId, t, contentRef, markSaved]);
}

interface ReattachSource {
  run: DetachedRun | null;
  results: HandoverResults | null;
  contentRef: RefObject<string>;
  connectionId: string | null | undefined;
  database: string;
  modified: boolean;
}

/** Sends the tab back to the main window, with its latest results. */
export function useReattach(tab: DetachedTab, source: ReattachSource) {
  const { t } = useTranslation('tabs');
  const [reattaching, setReattaching] = useState(false);
  const { run, results, contentRef, connectionId, database, modified } = source;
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
  }, [tab, results, run, connectionId, database, modified, t, contentRef]);
  return { reattaching, reattach };
}

interface KeyActions {
  runTab: () => void;
  save: () => Promise<void>;
  onClose: () => void;
  contentRef: RefObject<string>;
  savedContent: string;
}

/** Ctrl+Enter runs, Ctrl+S saves a changed text, Ctrl+W closes; the clipboard keys stay the editor's. */
export function useDetachedKeys({ runTab, save, onClose, contentRef, savedContent }: KeyActions) {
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
  }, [save, onClose, savedContent, runTab, contentRef]);
}
