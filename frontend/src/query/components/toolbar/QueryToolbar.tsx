// The bar above a query tab's editor: where the statement runs (data source, database, time
// range), and run, beautify and save.
import { Blocks, Save, Sparkles } from 'lucide-react';
import type { ReactElement } from 'react';

import { Button } from '@components';
import { useTranslation } from '@i18n';

import type { RunningState } from '../../hooks/useQueryExecutor';
import type { TimeFilter } from '../../utils/timeFilter';
import { RunButtons } from './queryToolbar/RunButtons';
import { SourcePickers, type ToolbarConnection } from './queryToolbar/SourcePickers';
import { WithTooltip } from './queryToolbar/WithTooltip';
import { TimeRangeSelector } from './TimeRangeSelector';

export type { ToolbarConnection } from './queryToolbar/SourcePickers';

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
  running: RunningState;
  disabled?: boolean;
  /** The text names what it reads (a Flux bucket): no database needs picking to run it. */
  runsWithoutDatabase?: boolean;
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
  running,
  disabled = false,
  runsWithoutDatabase = false,
}: QueryToolbarProps): ReactElement {
  const { t } = useTranslation('query');
  const selected = connections.find((connection) => connection.id === selectedConnectionId);
  const runTooltip = !selectedConnectionId
    ? t('execute_need_datasource')
    : !selectedDatabase && !runsWithoutDatabase
      ? t('execute_need_database')
      : t('execute_query_tooltip');
  const canRun = !disabled && Boolean(selectedConnectionId) && (Boolean(selectedDatabase) || runsWithoutDatabase);

  return (
    <div className="flex shrink-0 items-center gap-2 border-b bg-background px-2 py-1.5" data-testid="query-toolbar">
      <WithTooltip text={t('save_to_workspace')}>
        <Button size="sm" variant="ghost" onClick={onSaveQuery} data-testid="save-tab">
          <Save />
          {t('save_button')}
        </Button>
      </WithTooltip>
      <SourcePickers
        connections={connections}
        databases={databases}
        selectedConnectionId={selectedConnectionId}
        selectedDatabase={selectedDatabase}
        onConnectionChange={onConnectionChange}
        onDatabaseChange={onDatabaseChange}
      />
      {selectedConnectionId && <TimeRangeSelector value={selectedTimeRange} onChange={onTimeRangeChange} />}
      <RunButtons
        runTooltip={runTooltip}
        canRun={canRun}
        running={running}
        onExecuteQuery={onExecuteQuery}
        onStopQuery={onStopQuery}
      />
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
