// Where the statement runs: the connected data source and one of its databases.
import type { ReactElement } from 'react';

import { ChoiceList, plainChoices } from '@components';
import { useTranslation } from '@i18n';

export interface ToolbarConnection {
  id: string;
  name: string;
  dbType?: string;
  version?: string;
  connected: boolean;
}

interface SourcePickersProps {
  connections: ToolbarConnection[];
  databases: string[];
  selectedConnectionId?: string | undefined;
  selectedDatabase?: string | undefined;
  onConnectionChange(id: string): void;
  onDatabaseChange(name: string): void;
}

export function SourcePickers({
  connections,
  databases,
  selectedConnectionId,
  selectedDatabase,
  onConnectionChange,
  onDatabaseChange,
}: SourcePickersProps): ReactElement {
  const { t } = useTranslation('query');
  const connected = connections.filter((connection) => connection.connected);
  const selected = connections.find((connection) => connection.id === selectedConnectionId);
  const databasePlaceholder = !selectedConnectionId
    ? t('database_placeholder.need_source')
    : databases.length === 0
      ? t('database_placeholder.need_open')
      : t('database_placeholder.choose');
  return (
    <>
      <ChoiceList
        value={selected ? selected.id : ''}
        onChange={onConnectionChange}
        disabled={connected.length === 0}
        choices={connected.map((connection) => ({
          value: connection.id,
          label: (
            <>
              <span className={connection.connected ? 'text-green-600' : 'text-red-600'}>
                {connection.connected ? '●' : '○'}
              </span>{' '}
              {(connection.dbType ?? 'influxdb') === 'influxdb'
                ? `${connection.name} (${connection.version ?? 'Unknown'})`
                : connection.name}
            </>
          ),
        }))}
        placeholder={connected.length === 0 ? t('please_connect_first') : t('select_datasource')}
        className="h-8 w-52"
        testId="datasource-select"
      />
      <ChoiceList
        value={selectedDatabase ?? ''}
        onChange={onDatabaseChange}
        disabled={!selectedConnectionId || databases.length === 0}
        choices={plainChoices(databases)}
        placeholder={databasePlaceholder}
        className="h-8 w-44"
        testId="database-select"
      />
    </>
  );
}
