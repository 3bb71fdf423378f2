// A database's information and figures, read from the server when the dialog opens.
import { Loader2, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';

import { Badge, Button, Card, CardContent, CardHeader, CardTitle, DialogFrame } from '@components';
import { keyedReasonText, localizeBackendText, logger, quoteInfluxName, type KeyedText } from '@core';
import { useTranslation } from '@i18n';

import { runStatement, type Series } from '../../api/queryApi';
import { SchemaApi } from '../../api/schemaApi';
import { copyToClipboard, explorerError } from '../../utils/errors';
import { SeriesPreviewTable } from '../SeriesPreviewTable';
import { formatDuration } from '../../utils/statements';

/** Bytes in 1024-based units with up to two decimals. */
export function formatBytes(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let size = value;
  let unit = 0;
  while (size >= 1024 && unit < units.length - 1) {
    size /= 1024;
    unit += 1;
  }
  return `${Number(size.toFixed(2))} ${units[unit]}`;
}

export function Section({ title, children, testId }: { title: string; children: ReactNode; testId?: string }) {
  return (
    <Card data-testid={testId}>
      <CardHeader className="pb-1">
        <CardTitle className="text-sm">{title}</CardTitle>
      </CardHeader>
      <CardContent className="text-sm">{children}</CardContent>
    </Card>
  );
}

/** What `get_database_stats` answers. */
export interface DatabaseStatsRecord {
  measurement_count?: number;
  series_count?: number | null;
  series_count_reason?: string | null;
  /** Points, counted over the first measurements only when `size_estimated`. */
  size?: number;
  size_estimated?: boolean;
  disk_bytes?: number | null;
  disk_bytes_reason?: string | null;
  /** The reasons' keys, worded by the page; absent for a reason without one. */
  disk_bytes_reason_key?: KeyedText;
  series_count_reason_key?: KeyedText;
}

/**
 * The database information's figures as the server gave them: without an answer every one is
 * unknown with the failure, and the disk use is the server's shard figure or unknown with its reason.
 */
export function databaseFigures(
  stats: DatabaseStatsRecord | null,
  failure: string | null,
  text: (key: string, options?: Record<string, unknown>) => string,
): { id: string; label: string; value: string; note?: string }[] {
  const unknown = text('unknown');
  // A reason worded from its key; one without a key (an answer kept from before) from its text.
  const reasonText = (reason: string | null | undefined, keyed: KeyedText | undefined) =>
    keyed ? keyedReasonText(keyed) : localizeBackendText(reason ?? '') || unknown;
  const missing = failure ? text('unknownBecause', { reason: failure }) : undefined;
  const count = (value: number | undefined) => (stats && typeof value === 'number' ? value.toLocaleString() : unknown);
  const disk =
    stats && typeof stats.disk_bytes === 'number'
      ? { value: formatBytes(stats.disk_bytes) }
      : {
          value: unknown,
          note: stats
            ? text('unknownBecause', {
                reason: reasonText(stats.disk_bytes_reason, stats.disk_bytes_reason_key),
              })
            : missing,
        };
  return [
    {
      id: 'measurements',
      label: text('measurementCount'),
      value: count(stats?.measurement_count),
      note: stats ? undefined : missing,
    },
    {
      id: 'series',
      label: text('seriesCount'),
      value: count(stats?.series_count ?? undefined),
      note: stats
        ? typeof stats.series_count === 'number'
          ? undefined
          : text('unknownBecause', { reason: reasonText(stats.series_count_reason, stats.series_count_reason_key) })
        : missing,
    },
    {
      id: 'points',
      label: text('pointCount'),
      value:
        stats && typeof stats.size === 'number' && stats.size_estimated
          ? text('atLeast', { count: stats.size.toLocaleString() })
          : count(stats?.size),
      note: stats ? (stats.size_estimated ? text('pointsLowerBound') : undefined) : missing,
    },
    { id: 'disk', label: text('size'), ...disk },
  ];
}

export interface PolicyRecord {
  name: string;
  duration?: string;
  shardGroupDuration?: string;
  replicaN?: number;
  default?: boolean;
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The database's record and its figures, read together; a figure the server refuses says why. */
function useDatabaseInfo(open: boolean, connectionId: string, database: string) {
  const [info, setInfo] = useState<{ retention_policies?: PolicyRecord[]; measurements?: unknown[] } | null>(null);
  const [stats, setStats] = useState<DatabaseStatsRecord | null>(null);
  const [statsError, setStatsError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const load = useCallback(async () => {
    setLoading(true);
    const [first, second] = await Promise.allSettled([
      SchemaApi.databaseInfo(connectionId, database),
      SchemaApi.databaseStats(connectionId, database),
    ]);
    setInfo(first.status === 'fulfilled' ? first.value : null);
    setStats(second.status === 'fulfilled' ? second.value : null);
    setStatsError(second.status === 'rejected' ? explorerError(second.reason) : null);
    if (first.status === 'rejected') logger.warn('获取数据库信息失败:', first.reason);
    if (second.status === 'rejected') logger.warn('获取数据库统计失败:', second.reason);
    setLoading(false);
  }, [connectionId, database]);
  useEffect(() => {
    if (open) void load();
  }, [open, load]);
  return { info, stats, statsError, loading, load };
}

/** A few rows of the first measurement, read once the dialog knows it. */
function useFirstRows(open: boolean, first: string | undefined, connectionId: string, database: string) {
  const [preview, setPreview] = useState<Series | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  useEffect(() => {
    setPreview(null);
    setPreviewError(null);
    if (!open || !first) return;
    let current = true;
    runStatement(connectionId, database, `SELECT * FROM ${quoteInfluxName(first)} LIMIT 10`, 'influxql').then(
      (series) => current && setPreview(series ?? { columns: [], values: [] }),
      (failure: unknown) => current && setPreviewError(explorerError(failure)),
    );
    return () => {
      current = false;
    };
  }, [open, first, connectionId, database]);
  return { preview, previewError };
}

function reportOf(
  database: string,
  figures: ReturnType<typeof databaseFigures>,
  policies: PolicyRecord[],
  measurements: string[],
  t: Translate,
): string {
  return [
    t('dialogs.databaseInfo.heading'),
    `${t('dialogs.databaseInfo.name')}: ${database}`,
    ...figures.map((figure) => `${figure.label}: ${figure.value}${figure.note ? ` (${figure.note})` : ''}`),
    `${t('dialogs.databaseInfo.policies')}:`,
    ...policies.map(
      (policy) =>
        `- ${policy.name} (${formatDuration(policy.duration)})${policy.default ? ` ${t('dialogs.defaultMark')}` : ''}`,
    ),
    `${t('dialogs.databaseInfo.measurements')}: ${measurements.slice(0, 20).join(', ')}${
      measurements.length > 20 ? ` ${t('dialogs.databaseInfo.more', { count: measurements.length - 20 })}` : ''
    }`,
  ].join('\n');
}

function FiguresAndPolicies(props: {
  figures: ReturnType<typeof databaseFigures>;
  policies: PolicyRecord[];
  t: Translate;
}) {
  const { figures, policies, t } = props;
  return (
    <>
      <div className="grid grid-cols-4 gap-2" data-testid="database-info-stats">
        {figures.map((figure) => (
          <Card key={figure.id} data-figure={figure.id} title={figure.note}>
            <CardHeader className="pb-1">
              <CardTitle className="text-sm">{figure.label}</CardTitle>
            </CardHeader>
            <CardContent className="text-sm">
              <span className="text-lg font-semibold">{figure.value}</span>
              {figure.note && (
                <div className="mt-0.5 text-[11px] leading-tight text-muted-foreground">{figure.note}</div>
              )}
            </CardContent>
          </Card>
        ))}
      </div>
      <Section title={t('dialogs.databaseInfo.policies')} testId="database-info-policies">
        {policies.length === 0 ? (
          <span className="text-muted-foreground">{t('dialogs.databaseInfo.noPolicies')}</span>
        ) : (
          <ul className="space-y-1">
            {policies.map((policy) => (
              <li key={policy.name} className="flex items-center gap-2">
                <span className="font-medium">{policy.name}</span>
                {policy.default && <Badge variant="secondary">{t('dialogs.default')}</Badge>}
                <span className="text-xs text-muted-foreground">
                  {t('dialogs.databaseInfo.policyLine', {
                    duration: formatDuration(policy.duration),
                    shard: formatDuration(policy.shardGroupDuration),
                  })}
                </span>
              </li>
            ))}
          </ul>
        )}
      </Section>
    </>
  );
}

function DatabaseInfoBody(props: {
  database: string;
  figures: ReturnType<typeof databaseFigures>;
  policies: PolicyRecord[];
  measurements: string[];
  preview: Series | null;
  previewError: string | null;
  t: Translate;
}) {
  const { database, figures, policies, measurements, preview, previewError, t } = props;
  const first = measurements[0];
  const quick = (kind: 'select' | 'count' | 'show') => {
    const show = `SHOW MEASUREMENTS ON ${quoteInfluxName(database)}`;
    const statement =
      kind === 'show' || !first
        ? show
        : kind === 'select'
          ? `SELECT * FROM ${quoteInfluxName(first)} LIMIT 100`
          : `SELECT COUNT(*) FROM ${quoteInfluxName(first)}`;
    void copyToClipboard(statement, t('dialogs.databaseInfo.queryCopied'));
  };
  return (
    <div className="max-h-[60vh] space-y-3 overflow-auto">
      <FiguresAndPolicies figures={figures} policies={policies} t={t} />
      <Section title={`${t('dialogs.databaseInfo.measurements')} (${measurements.length})`}>
        <div className="flex flex-wrap gap-1">
          {measurements.slice(0, 20).map((name) => (
            <Badge key={name} variant="outline">
              {name}
            </Badge>
          ))}
          {measurements.length > 20 && <Badge variant="secondary">+{measurements.length - 20}</Badge>}
        </div>
      </Section>
      {first && (
        <Section title={t('dialogs.databaseInfo.preview', { name: first })} testId="database-info-preview">
          {previewError ? (
            <p className="text-xs text-destructive">
              {t('dialogs.databaseInfo.previewFailed', { error: previewError })}
            </p>
          ) : !preview ? (
            <Loader2 className="h-4 w-4 animate-spin text-muted-foreground" />
          ) : (preview.values ?? []).length === 0 ? (
            <span className="text-muted-foreground">{t('dialogs.databaseInfo.previewEmpty')}</span>
          ) : (
            <SeriesPreviewTable series={preview} className="max-h-52 overflow-auto rounded-md border" />
          )}
        </Section>
      )}
      <Section title={t('dialogs.databaseInfo.quickQueries')}>
        <div className="flex gap-2">
          <Button size="sm" variant="outline" onClick={() => quick('select')}>
            SELECT
          </Button>
          <Button size="sm" variant="outline" onClick={() => quick('count')}>
            COUNT
          </Button>
          <Button size="sm" variant="outline" onClick={() => quick('show')}>
            SHOW
          </Button>
        </div>
      </Section>
    </div>
  );
}

export function DatabaseInfoDialog({
  open,
  onClose,
  connectionId,
  database,
}: {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  database: string;
}) {
  const { t } = useTranslation('databaseExplorer');
  const { info, stats, statsError, loading, load } = useDatabaseInfo(open, connectionId, database);
  const policies = info?.retention_policies ?? [];
  const measurements = (info?.measurements ?? []).map((entry) =>
    typeof entry === 'string' ? entry : String((entry as { name?: unknown })?.name ?? ''),
  );
  const { preview, previewError } = useFirstRows(open, measurements[0], connectionId, database);
  const figures = databaseFigures(stats, statsError, (key, options) => t(`dialogs.databaseInfo.${key}`, options));
  const copyReport = () =>
    void copyToClipboard(reportOf(database, figures, policies, measurements, t), t('dialogs.databaseInfo.copied'));
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="database-info-dialog"
      className="max-w-2xl"
      title={t('dialogs.databaseInfo.title', { name: database })}
      description={t('dialogs.databaseInfo.subtitle')}
      footer={
        <>
          <Button variant="outline" onClick={copyReport}>
            {t('dialogs.copyInfo')}
          </Button>
          <Button variant="outline" onClick={() => void load()}>
            <RefreshCw className="h-4 w-4" />
            {t('dialogs.refresh')}
          </Button>
          <Button onClick={onClose}>{t('dialogs.close')}</Button>
        </>
      }
    >
      {loading && !info && !stats ? (
        <div className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2 className="h-4 w-4 animate-spin" />
          {t('dialogs.loading')}
        </div>
      ) : (
        <DatabaseInfoBody {...{ database, figures, policies, measurements, preview, previewError, t }} />
      )}
    </DialogFrame>
  );
}
