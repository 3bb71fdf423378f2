import { useConnectionStore, useOpenedDatabasesStore } from '@connections';

import { useTabStore } from '../../state/useTabStore';

/** Where a new query tab opens: on the tree's selection, else on the active connection. */
export function newTabPlace(): { connectionId?: string; database?: string } {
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
