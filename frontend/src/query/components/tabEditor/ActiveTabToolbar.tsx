// The toolbar over a query tab: its connection, database and time range, and what runs it.
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';

import { builderDialectOf } from '../../builder/dialect';
import { impliedDatabase, storedExecutorConnection, type useQueryExecutor } from '../../hooks/useQueryExecutor';
import type { useTabFileOperations } from '../../hooks/useTabFileOperations';
import { useTabStore, type EditorTab } from '../../state/useTabStore';
import type { Dialect } from '../../utils/dialects';
import { formatByDialect } from '../../utils/formatter';
import { notify } from '../../utils/notify';
import { QueryToolbar, type ToolbarConnection } from '../toolbar/QueryToolbar';

export interface BuilderPlace {
  tabId: string;
  connectionId: string;
  database: string;
}

export interface ActiveTabToolbarProps {
  activeTab: EditorTab;
  databases: string[];
  tabConnectionId: string | undefined;
  executor: ReturnType<typeof useQueryExecutor>;
  files: ReturnType<typeof useTabFileOperations>;
  run: (tabId: string) => void;
  dialectOf: (tab: EditorTab) => Dialect;
  onOpenBuilder: (place: BuilderPlace) => void;
}

export function ActiveTabToolbar(props: ActiveTabToolbarProps) {
  const { activeTab, databases, tabConnectionId, executor, files, run, dialectOf, onOpenBuilder } = props;
  const { t } = useTranslation('tabs');
  const selectedTimeRange = useTabStore((state) => state.selectedTimeRange);
  const { setTabs, updateTab, setSelectedDatabase, setSelectedTimeRange } = useTabStore.getState();
  const connections = useConnectionStore((state) => state.connections);
  const connectedIds = useConnectionStore((state) => state.connectedConnectionIds);
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const setActiveConnection = useConnectionStore((state) => state.setActiveConnection);
  const connectionOf = storedExecutorConnection;
  const toolbarConnections: ToolbarConnection[] = connections.map((connection) => ({
    id: connection.id,
    name: connection.name,
    dbType: connection.dbType ?? 'influxdb',
    version: connection.version ?? '1.x',
    connected: connectedIds.includes(connection.id),
  }));

  return (
    <QueryToolbar
      connections={toolbarConnections}
      databases={databases}
      selectedConnectionId={tabConnectionId}
      selectedDatabase={activeTab.database}
      runsWithoutDatabase={
        impliedDatabase(connectionOf(activeTab.connectionId ?? activeConnectionId ?? undefined), activeTab.content) !==
        null
      }
      selectedTimeRange={selectedTimeRange}
      onConnectionChange={(id) => {
        setActiveConnection(id);
        const { database: _dropped, ...rest } = activeTab;
        setTabs(
          useTabStore.getState().tabs.map((tab) => (tab.id === activeTab.id ? { ...rest, connectionId: id } : tab)),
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
              onOpenBuilder({ tabId: activeTab.id, connectionId: tabConnectionId, database: activeTab.database }),
          }
        : {})}
      onStopQuery={() => {
        executor.stop();
      }}
      running={executor.running}
    />
  );
}
