// One data source's card in the monitor: its health, server, figures, and when selected its
// statements' figures with the back end's findings.
import type { ReactElement } from 'react';

import { Badge } from '@components';
import { cn, type KeyedText } from '@core';
import { useTranslation } from '@i18n';

import {
  CHART_COLORS,
  figure,
  formatBytes,
  formatLatency,
  keyedText,
  latencyKnown,
  sourceKey,
  type DatasourcePerformance,
  type Translate,
} from './performanceModel';

/** A figure as the monitor writes it: grouped digits, or fixed ones; "N/A" when not measured. */
export type Shown = (value: number | null, digits?: number) => string;

/** The back end's reason for a figure it could not measure, shown on hover. */
function reason(entry: DatasourcePerformance, field: string, t: Translate): string | undefined {
  const text = entry.reasons?.[field];
  return text ? keyedText('reasons', text, entry.reasonKeys?.[field], t) : undefined;
}

/** A source's issues or recommendations, each worded from its key. */
function findings(texts: string[] | undefined, keys: KeyedText[] | undefined, t: Translate): string[] {
  return (texts ?? []).map((text, index) => keyedText('findings', text, keys?.[index], t));
}

function healthColour(score: DatasourcePerformance['healthScore']): string {
  return score === 'good' ? CHART_COLORS.success : score === 'warning' ? CHART_COLORS.warning : CHART_COLORS.danger;
}

function SourceHeader({ entry }: { entry: DatasourcePerformance }): ReactElement {
  const { t } = useTranslation('menu');
  return (
    <div className="flex items-center gap-2">
      <span
        className="h-2 w-2 shrink-0 rounded-full"
        style={{ background: entry.isConnected ? CHART_COLORS.success : 'hsl(var(--muted-foreground))' }}
      />
      <span className="min-w-0 truncate text-sm font-medium">{entry.connectionName}</span>
      <Badge
        variant="outline"
        className="ml-auto h-5 px-1.5 text-[10px]"
        style={{ color: healthColour(entry.healthScore) }}
        data-testid="monitor-health-badge"
      >
        {entry.healthScore === 'good'
          ? t('monitor.health_good')
          : entry.healthScore === 'warning'
            ? t('monitor.health_warning')
            : t('monitor.health_critical')}
      </Badge>
    </div>
  );
}

function SourceFigures({ entry, shown }: { entry: DatasourcePerformance; shown: Shown }): ReactElement {
  const { t } = useTranslation('menu');
  const latency = entry.connectionLatency;
  return (
    <>
      <div className="mt-0.5 text-muted-foreground">
        {entry.databaseName} •{' '}
        {entry.dbType === 'ObjectStorage' ? t('connections:dialog.object_storage_name') : entry.dbType}
        {' • '}
        <span data-testid="monitor-source-version" title={reason(entry, 'dbVersion', t)}>
          {t('monitor.server_version', { version: entry.dbVersion ?? 'N/A' })}
        </span>
      </div>
      <div className="mt-1 grid grid-cols-2 gap-x-3 gap-y-0.5 tabular-nums">
        <span data-testid="monitor-source-latency">
          {t('monitor.latency')}:{' '}
          {latencyKnown(latency) ? (
            <span style={{ color: latency > 500 ? CHART_COLORS.danger : CHART_COLORS.success }}>
              {formatLatency(latency)}
            </span>
          ) : (
            'N/A'
          )}
        </span>
        <span data-testid="monitor-source-queries" title={reason(entry, 'totalQueriesToday', t)}>
          {t('monitor.queries')}: {shown(entry.totalQueriesToday)}
        </span>
        <span data-testid="monitor-source-size" title={reason(entry, 'databaseSize', t)}>
          {t('monitor.size')}: {formatBytes(entry.databaseSize)}
        </span>
        <span data-testid="monitor-source-tables" title={reason(entry, 'tableCount', t)}>
          {t('monitor.tables', { count: figure(entry.tableCount) ?? 0, shown: shown(entry.tableCount) })}
        </span>
      </div>
    </>
  );
}

function SourceDetails({ entry, shown }: { entry: DatasourcePerformance; shown: Shown }): ReactElement {
  const { t } = useTranslation('menu');
  return (
    <div className="mt-2 space-y-1 border-t pt-2" data-testid="monitor-source-details">
      <div className="font-medium">{t('monitor.metrics')}</div>
      <div>
        {t('monitor.average_query_time')}
        {/* No statement ran yet: there is no mean time, not one of 0. */}
        {figure(entry.averageQueryTime) ? formatLatency(entry.averageQueryTime) : 'N/A'}
      </div>
      <div>
        {t('monitor.slow_queries')}
        {shown(entry.slowQueriesCount)}
      </div>
      <div>
        {t('monitor.failed_queries')}
        {shown(entry.failedQueriesCount)}
      </div>
      <div title={reason(entry, 'recordCount', t)}>
        {t('monitor.record_count')}
        {shown(entry.recordCount)}
      </div>
      {(entry.issues ?? []).length > 0 && (
        <div>
          <div className="font-medium text-yellow-600 dark:text-yellow-400">{t('monitor.issues')}</div>
          {findings(entry.issues, entry.issueKeys, t)
            .slice(0, 2)
            .map((issue) => (
              <div key={issue}>• {issue}</div>
            ))}
        </div>
      )}
      {(entry.recommendations ?? []).length > 0 && (
        <div>
          <div className="font-medium text-blue-600 dark:text-blue-400">{t('monitor.recommendations')}</div>
          {findings(entry.recommendations, entry.recommendationKeys, t)
            .slice(0, 2)
            .map((item) => (
              <div key={item}>• {item}</div>
            ))}
        </div>
      )}
    </div>
  );
}

/** A source's card; a click (or Enter or Space) selects it, or clears the selection. */
export function SourceCard({
  entry,
  selected,
  onChoose,
  shown,
}: {
  entry: DatasourcePerformance;
  selected: string | null;
  onChoose: (entry: DatasourcePerformance) => void;
  shown: Shown;
}): ReactElement {
  const isSelected = selected === sourceKey(entry);
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={() => onChoose(entry)}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') onChoose(entry);
      }}
      data-testid="monitor-source"
      data-selected={isSelected ? 'true' : 'false'}
      className={cn(
        'cursor-pointer rounded-md border p-2 text-xs transition-colors hover:bg-muted/50',
        isSelected && 'border-primary bg-primary/5',
      )}
    >
      <SourceHeader entry={entry} />
      <SourceFigures entry={entry} shown={shown} />
      {isSelected && <SourceDetails entry={entry} shown={shown} />}
    </div>
  );
}
