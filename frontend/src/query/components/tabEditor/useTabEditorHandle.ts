// What the workbench asks of the tab editor: new tabs of each kind, and statements run in them.
import { useCallback, useImperativeHandle, type ForwardedRef } from 'react';

import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';

import type { useQueryExecutor } from '../../hooks/useQueryExecutor';
import { createDataBrowserTab, createQueryTab, createS3BrowserTab } from '../../hooks/useTabOperations';
import { newTabId, useTabStore, type EditorTab } from '../../state/useTabStore';
import { newTabPlace } from './newTabPlace';
import type { TabEditorHandle } from './types';

/** A new tab of the kind: a query tab opens where `newTabPlace` says. */
export function useCreateNewTab(): (type?: string) => void {
  const { t } = useTranslation('tabs');
  return useCallback(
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
}

export function useTabEditorHandle(
  ref: ForwardedRef<TabEditorHandle>,
  executor: ReturnType<typeof useQueryExecutor>,
  createNewTab: (type?: string) => void,
): void {
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const { setSelectedDatabase } = useTabStore.getState();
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
}
