// What a tab in its own window holds: its text, its database and the results it came with, kept
// in step with the main window's record of it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { logger } from '@core';
import { useConnectionStore, useOpenedDatabasesStore } from '@connections';
import { rememberDetached, type DetachedRecord } from '@query';

import { requestResults, type HandoverResults } from '../../detached/resultHandover';

/** A tab as its own window receives it: the stored record, which may come without its modified flag. */
export type DetachedTab = Omit<DetachedRecord, 'modified'> & Partial<Pick<DetachedRecord, 'modified'>>;

//! The databases open for a connection, by the opened-databases keys "connection/database".
export function databasesOf(keys: readonly string[], connectionId: string | null | undefined): string[] {
  if (!connectionId) return [];
  const prefix = `${connectionId}/`;
  return keys.filter((key) => key.startsWith(prefix)).map((key) => key.slice(prefix.length));
}

/** The results the main window hands over with the tab. */
export function useHandedResults(tabId: string) {
  const [results, setResults] = useState<HandoverResults | null>(null);
  useEffect(() => {
    let cancelled = false;
    requestResults(tabId)
      .then((handed) => !cancelled && handed && setResults(handed))
      .catch((error: unknown) => logger.error('❌ 恢复查询结果失败:', error));
    return () => {
      cancelled = true;
    };
  }, [tabId]);
  return { results, setResults };
}

/** The tab's text; one that left unsaved stays unsaved here until it is saved. */
export function useDetachedText(tab: DetachedTab) {
  const [content, setContent] = useState(tab.content ?? '');
  const [savedContent, setSavedContent] = useState(tab.content ?? '');
  const [cameUnsaved, setCameUnsaved] = useState(Boolean(tab.modified));
  const modified = content !== savedContent || cameUnsaved;
  const contentRef = useRef(content);
  contentRef.current = content;
  const markSaved = useCallback((text: string) => {
    setSavedContent(text);
    setCameUnsaved(false);
  }, []);
  return { content, setContent, savedContent, modified, contentRef, markSaved };
}

/** The tab's connection, made the active one, and its database among the connection's open ones. */
export function useDetachedDatabase(tab: DetachedTab) {
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const openedKeys = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  const [database, setDatabase] = useState<string>(tab.database ?? '');
  const databaseRef = useRef(database);
  databaseRef.current = database;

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
  return { connectionId, databases, database, setDatabase, databaseRef };
}

interface RememberedState {
  content: string;
  database: string;
  connectionId: string | null | undefined;
  modified: boolean;
}

// The text is kept in the back end's workspace tab store; only a stored text counts as saved.
// The main window keeps this tab's record until it comes back: the latest text and database,
// and whether they are saved.
export function useRememberDetached(tab: DetachedTab, { content, database, connectionId, modified }: RememberedState) {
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
}
