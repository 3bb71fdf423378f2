// The bar above a query tab's editor: where the statement runs (data source, database, time
// range), and run, beautify and save.
import { Blocks, Loader2, Play, Save, Sparkles, Square } from 'lucide-react';
import type { ReactElement } from 'react';

import { Button, ChoiceList, plainChoices, Tooltip, TooltipContent, TooltipTrigger } from '@components';
import { useTranslation } from '@i18n';

import type { TimeFilter } from '../../utils/timeFilter';
import { TimeRangeSelector } from './TimeRangeSelector';

export interface ToolbarConnection {
  id: string;
  name: string;
  dbType?: string;
  version?: string;
  connected: boolean;
}

export interface QueryToolbarProps {
  connections: ToolbarConnection[];
  databases: string[];
  selectedConnectionId?: string | undefined;
  selectedDatabase?: string | undefined;
  selectedTimeRange?: TimeFilter | undefined;
  onConnectionChange(id: string): void;
  onDatabaseChange(name: string): void;
  onTimeRangeChange(range: TimeFilter): void;
  onExecuteQuery(): void;
  onSaveQuery(): void;
  onFormatSQL(): void;
  /** Opens the query builder; without it the toolbar offers none. */
  onOpenQueryBuilder?: () => void;
  /** Stops the running query; shown beside Run while one runs. */
  onStopQuery?: () => void;
  loading: boolean;
  disabled?: boolean;
  /** The text names what it reads (a Flux bucket): no database needs picking to run it. */
  runsWithoutDatabase?: boolean;
}

function WithTooltip({ text, children }: { text: string; children: ReactElement }): ReactElement {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span className="inline-flex">{children}</span>
      </TooltipTrigger>
      <TooltipContent>{text}</TooltipContent>
    </Tooltip>
  );
}

export function QueryToolbar({
  connections,
  databases,
  selectedConnectionId,
  selectedDatabase,
  selectedTimeRange,
  onConnectionChange,
  onDatabaseChange,
  onTimeRangeChange,
  onExecuteQuery,
  onSaveQuery,
  onFormatSQL,
  onOpenQueryBuilder,
  onStopQuery,
  loading,
  disabled = false,
  runsWithoutDatabase = false,
}: QueryToolbarProps): ReactElement {
  const { t } = useTranslation('query');
  const connected = connections.filter((connection) => connection.connected);
  const selected = connections.find((connection) => connection.id === selectedConnectionId);
  const databasePlaceholder = !selectedConnectionId
    ? t('database_placeholder.need_source')
    : databases.length === 0
      ? t('database_placeholder.need_open')
      : t('database_placeholder.choose');
  const runTooltip = !selectedConnectionId
    ? t('execute_need_datasource')
    : !selectedDatabase && !runsWithoutDatabase
      ? t('execute_need_database')
      : t('execute_query_tooltip');
  const canRun =
    !loading && !disabled && Boolean(selectedConnectionId) && (Boolean(selectedDatabase) || runsWithoutDatabase);

  return (
    <div className="flex shrink-0 items-center gap-2 border-b bg-background px-2 py-1.5" data-testid="query-toolbar">
      <WithTooltip text={t('save_to_workspace')}>
        <Button size="sm" variant="ghost" onClick={onSaveQuery} data-testid="save-tab">
          <Save />
          {t('save_button')}
        </Button>
      </WithTooltip>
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
      {selectedConnectionId && <TimeRangeSelector value={selectedTimeRange} onChange={onTimeRangeChange} />}
      <WithTooltip text={runTooltip}>
        <Button size="sm" onClick={onExecuteQuery} disabled={!canRun} data-testid="run-query">
          {loading ? <Loader2 className="animate-spin" /> : <Play />}
          {loading ? t('executing') : t('execute_button')}
        </Button>
      </WithTooltip>
      {loading && onStopQuery && (
        <WithTooltip text={t('stop_query_tooltip')}>
          <Button size="sm" variant="destructive" onClick={onStopQuery} data-testid="stop-query">
            <Square />
            {t('stop_button')}
          </Button>
        </WithTooltip>
      )}
      <WithTooltip text={t('beautify_sql')}>
        <Button size="sm" variant="outline" onClick={onFormatSQL} data-testid="beautify">
          <Sparkles />
          {t('beautify_button')}
        </Button>
      </WithTooltip>
      {onOpenQueryBuilder && (
        <WithTooltip text={canRun ? t('query_builder.toolbar_tooltip') : t('query_builder.toolbar_need_database')}>
          <Button
            size="sm"
            variant="outline"
            onClick={onOpenQueryBuilder}
            disabled={!selectedConnectionId || !selectedDatabase}
            data-testid="open-query-builder"
          >
            <Blocks />
            {t('query_builder.toolbar_button')}
          </Button>
        </WithTooltip>
      )}
      {selected && selectedDatabase && (
        <span className="ml-auto truncate text-xs text-muted-foreground" data-testid="toolbar-context">
          {selected.name} / {selectedDatabase}
        </span>
      )}
    </div>
  );
}
