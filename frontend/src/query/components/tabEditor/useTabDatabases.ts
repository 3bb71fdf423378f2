// The databases the toolbar offers for a tab's connection.
import { useEffect, useMemo } from 'react';

import { useConnectionStore, useOpenedDatabasesStore } from '@connections';

import { useServerDatabases } from '../../hooks/useServerDatabases';
import { useTabStore, type EditorTab } from '../../state/useTabStore';

/** Those opened under the connection first, then the server's own; a query tab without a
 * database takes the first. */
export function useTabDatabases(activeTab: EditorTab | undefined, tabConnectionId: string | undefined): string[] {
  const connections = useConnectionStore((state) => state.connections);
  const connectedIds = useConnectionStore((state) => state.connectedConnectionIds);
  const opened = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  const { updateTab } = useTabStore.getState();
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
  return databases;
}
