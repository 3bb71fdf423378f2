// Dialogs of the explorer that read the server themselves: database information, a bucket's
// retention, the table designer and the IoTDB schema templates.
import { Loader2, RefreshCw, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';

import {
  Badge,
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '@components';
import { localizeBackendText, logger } from '@core';
import { notify } from '@connections';
import { useTranslation } from '@i18n';

import { runStatement, type Series } from '../api/queryApi';
import { IotdbApi } from '../api/iotdbApi';
import { SchemaApi } from '../api/schemaApi';
import { copyToClipboard, explorerError } from '../utils/errors';
import { cellsByName, rowsNaming } from '../utils/seriesCells';
import { SeriesPreviewTable } from './SeriesPreviewTable';
import {
  answerOf,
  countFigure,
  figureStatements,
  pointTime,
  type Answer,
  type Figure,
} from '../utils/measurementFigures';
import { formatDuration, quoteInfluxIdentifier, retentionSeconds } from '../utils/statements';
import { TemplateCreateForm } from './IotdbDialogs';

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

function Section({ title, children, testId }: { title: string; children: ReactNode; testId?: string }) {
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
  series_count?: number;
  /** Points, counted over the first measurements only when `size_estimated`. */
  size?: number;
  size_estimated?: boolean;
  disk_bytes?: number | null;
  disk_bytes_reason?: string | null;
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
  const missing = failure ? text('unknownBecause', { reason: failure }) : undefined;
  const count = (value: number | undefined) => (stats && typeof value === 'number' ? value.toLocaleString() : unknown);
  const disk =
    stats && typeof stats.disk_bytes === 'number'
      ? { value: formatBytes(stats.disk_bytes) }
      : {
          value: unknown,
          note: stats
            ? text('unknownBecause', { reason: localizeBackendText(stats.disk_bytes_reason ?? '') || unknown })
            : missing,
        };
  return [
    {
      id: 'measurements',
      label: text('measurementCount'),
      value: count(stats?.measurement_count),
      note: stats ? undefined : missing,
    },
    { id: 'series', label: text('seriesCount'), value: count(stats?.series_count), note: stats ? undefined : missing },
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

interface PolicyRecord {
  name: string;
  duration?: string;
  shardGroupDuration?: string;
  replicaN?: number;
  default?: boolean;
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
  const [preview, setPreview] = useState<Series | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const policies = info?.retention_policies ?? [];
  const measurements = (info?.measurements ?? []).map((entry) =>
    typeof entry === 'string' ? entry : String((entry as { name?: unknown })?.name ?? ''),
  );
  const first = measurements[0];
  // A few rows of the first measurement, read once the dialog knows it.
  useEffect(() => {
    setPreview(null);
    setPreviewError(null);
    if (!open || !first) return;
    let current = true;
    runStatement(connectionId, database, `SELECT * FROM ${quoteInfluxIdentifier(first)} LIMIT 10`).then(
      (series) => current && setPreview(series ?? { columns: [], values: [] }),
      (failure: unknown) => current && setPreviewError(explorerError(failure)),
    );
    return () => {
      current = false;
    };
  }, [open, first, connectionId, database]);
  const quick = (kind: 'select' | 'count' | 'show') => {
    const show = `SHOW MEASUREMENTS ON ${quoteInfluxIdentifier(database)}`;
    const statement =
      kind === 'show' || !first
        ? show
        : kind === 'select'
          ? `SELECT * FROM ${quoteInfluxIdentifier(first)} LIMIT 100`
          : `SELECT COUNT(*) FROM ${quoteInfluxIdentifier(first)}`;
    void copyToClipboard(statement, t('dialogs.databaseInfo.queryCopied'));
  };
  const figures = databaseFigures(stats, statsError, (key, options) => t(`dialogs.databaseInfo.${key}`, options));
  const copyReport = () => {
    const lines = [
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
    ];
    void copyToClipboard(lines.join('\n'), t('dialogs.databaseInfo.copied'));
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-w-2xl" data-testid="database-info-dialog">
        <DialogHeader>
          <DialogTitle>{t('dialogs.databaseInfo.title', { name: database })}</DialogTitle>
          <DialogDescription>{t('dialogs.databaseInfo.subtitle')}</DialogDescription>
        </DialogHeader>
        {loading && !info && !stats ? (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" />
            {t('dialogs.loading')}
          </div>
        ) : (
          <div className="max-h-[60vh] space-y-3 overflow-auto">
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
        )}
        <DialogFooter>
          <Button variant="outline" onClick={copyReport}>
            {t('dialogs.copyInfo')}
          </Button>
          <Button variant="outline" onClick={() => void load()}>
            <RefreshCw className="h-4 w-4" />
            {t('dialogs.refresh')}
          </Button>
          <Button onClick={onClose}>{t('dialogs.close')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function UpdateBucketRetentionDialog({
  open,
  onClose,
  onSuccess,
  connectionId,
  bucket,
  retentionPeriod,
}: {
  open: boolean;
  onClose: () => void;
  onSuccess: () => void;
  connectionId: string;
  bucket: string;
  retentionPeriod: number;
}) {
  const { t } = useTranslation('databaseExplorer');
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    if (!retentionPeriod) setText('0');
    else if (retentionPeriod % 86400 === 0) setText(`${retentionPeriod / 86400}d`);
    else if (retentionPeriod % 3600 === 0) setText(`${retentionPeriod / 3600}h`);
    else setText(`${retentionPeriod}s`);
  }, [open, retentionPeriod]);
  const seconds = retentionSeconds(text);
  const valid = text.trim() === '0' || text.trim() === '' || seconds !== null;
  const submit = async () => {
    setBusy(true);
    try {
      await SchemaApi.updateBucketRetention(connectionId, bucket, seconds ?? 0);
      notify.success(t('dialogs.bucketRetention.success', { name: bucket }));
      onClose();
      onSuccess();
    } catch (failure) {
      notify.error(`${t('dialogs.bucketRetention.failed')}: ${explorerError(failure)}`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-w-md" data-testid="bucket-retention-dialog">
        <DialogHeader>
          <DialogTitle>{t('dialogs.bucketRetention.title')}</DialogTitle>
          <DialogDescription>{bucket}</DialogDescription>
        </DialogHeader>
        <div className="space-y-1.5">
          <Label htmlFor="bucket-retention">{t('dialogs.bucketRetention.label')}</Label>
          <Input id="bucket-retention" value={text} onChange={(event) => setText(event.target.value)} />
          <p className="text-xs text-muted-foreground">
            {seconds === null ? t('dialogs.bucketRetention.forever') : formatDuration(`${seconds}s`)} ·{' '}
            {t('dialogs.bucketRetention.hint')}
          </p>
          {!valid && <p className="text-xs text-destructive">{t('dialogs.bucketRetention.invalid')}</p>}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t('dialogs.cancel')}
          </Button>
          <Button onClick={() => void submit()} disabled={busy || !valid} data-testid="bucket-retention-submit">
            {busy && <Loader2 className="h-4 w-4 animate-spin" />}
            {t('dialogs.save')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export interface TableDesign {
  fields: { name: string; type: string }[];
  tags: string[];
  policies: PolicyRecord[];
  /** The same figures as the table information's. */
  series: Figure;
  cardinality: Figure;
  first?: string;
  last?: string;
}

/** The design of a measurement from the designer's answers (the schema's three, then the figures). */
export function designFrom(
  answers: {
    fields?: Series | null;
    tags?: Series | null;
    policies?: Series | null;
    first?: Answer;
    last?: Answer;
    series?: Answer;
    cardinality?: Answer;
  },
  noAnswer = '',
): TableDesign {
  const field = cellsByName(answers.fields);
  const tag = cellsByName(answers.tags);
  const policy = cellsByName(answers.policies);
  const first = pointTime(answers.first);
  const last = pointTime(answers.last);
  return {
    fields: rowsNaming(answers.fields, 'fieldKey').map((row) => ({
      name: String(field(row, 'fieldKey') ?? ''),
      type: String(field(row, 'fieldType') ?? ''),
    })),
    tags: rowsNaming(answers.tags, 'tagKey').map((row) => String(tag(row, 'tagKey') ?? '')),
    policies: rowsNaming(answers.policies, 'name').map((row) => ({
      name: String(policy(row, 'name') ?? ''),
      duration: String(policy(row, 'duration') ?? ''),
      shardGroupDuration: String(policy(row, 'shardGroupDuration') ?? ''),
      replicaN: Number.parseInt(String(policy(row, 'replicaN') ?? ''), 10) || 1,
      default: String(policy(row, 'default')) === 'true',
    })),
    series: countFigure(answers.series, noAnswer),
    cardinality: countFigure(answers.cardinality, noAnswer),
    ...(first ? { first } : {}),
    ...(last ? { last } : {}),
  };
}

export function TableDesignerDialog({
  open,
  onClose,
  connectionId,
  database,
  tableName,
}: {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  database: string;
  tableName: string;
}) {
  const { t } = useTranslation('databaseExplorer');
  const [design, setDesign] = useState<TableDesign | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    const table = quoteInfluxIdentifier(tableName);
    const shared = figureStatements(tableName);
    const run = (statement: string) => runStatement(connectionId, database, statement);
    try {
      // The schema first: without it there is no design. The figures after it, each on its own,
      // with the statements the table information uses, so that both show the same.
      const fields = await run(`SHOW FIELD KEYS FROM ${table}`);
      const tags = await run(`SHOW TAG KEYS FROM ${table}`);
      const policies = await run(`SHOW RETENTION POLICIES ON ${quoteInfluxIdentifier(database)}`);
      const series = await answerOf(() => run(shared.series));
      const cardinality = await answerOf(() => run(shared.cardinality));
      const first = await answerOf(() => run(shared.first));
      const last = await answerOf(() => run(shared.last));
      setDesign(
        designFrom({ fields, tags, policies, series, cardinality, first, last }, t('dialogs.designer.noAnswer')),
      );
    } catch (failure) {
      const text = t('dialogs.designer.failed', { error: explorerError(failure) });
      setError(text);
      notify.error(text);
    } finally {
      setLoading(false);
    }
  }, [connectionId, database, tableName, t]);
  useEffect(() => {
    if (open) void load();
    else setDesign(null);
  }, [open, load]);
  const unknown = t('dialogs.designer.unknown');
  let span = unknown;
  if (design?.first && design.last) {
    const days = Math.round((Date.parse(design.last) - Date.parse(design.first)) / 86_400_000);
    span = days > 0 ? t('dialogs.designer.days', { count: days }) : t('dialogs.designer.lessThanDay');
  }
  const local = (value?: string) => (value ? new Date(value).toLocaleString() : unknown);
  const copyDesign = () => {
    if (!design) return;
    const lines = [
      t('dialogs.designer.heading'),
      `${t('dialogs.designer.table')}: ${tableName}`,
      `${t('dialogs.designer.database')}: ${database}`,
      `${t('dialogs.designer.fields')}:`,
      ...design.fields.map((field) => `  ${field.name} (${field.type})`),
      `${t('dialogs.designer.tags')}:`,
      ...design.tags.map((tag) => `  ${tag}`),
      `${t('dialogs.designer.policies')}:`,
      ...design.policies.map(
        (policy) =>
          `  ${policy.name} ${formatDuration(policy.duration)}${policy.default ? ` ${t('dialogs.default')}` : ''}`,
      ),
      `${t('dialogs.designer.timeRange')}: ${local(design.first)} - ${local(design.last)} (${span})`,
    ];
    void copyToClipboard(lines.join('\n'), t('dialogs.designer.copied'));
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-w-3xl" data-testid="table-designer-dialog">
        <DialogHeader>
          <DialogTitle>{t('dialogs.designer.title')}</DialogTitle>
          <DialogDescription>{t('dialogs.designer.subtitle', { database, table: tableName })}</DialogDescription>
        </DialogHeader>
        {loading && !design ? (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" />
            {t('dialogs.designer.analysing')}
          </div>
        ) : error ? (
          <div className="space-y-2 text-sm text-destructive">
            <p>{error}</p>
            <Button size="sm" variant="outline" onClick={() => void load()}>
              {t('dialogs.retry')}
            </Button>
          </div>
        ) : design ? (
          <Tabs defaultValue="overview">
            <TabsList>
              <TabsTrigger value="overview">{t('dialogs.designer.overview')}</TabsTrigger>
              <TabsTrigger value="schema">{t('dialogs.designer.schema')}</TabsTrigger>
              <TabsTrigger value="policies">{t('dialogs.designer.policies')}</TabsTrigger>
              <TabsTrigger value="performance">{t('dialogs.designer.performance')}</TabsTrigger>
            </TabsList>
            <TabsContent value="overview" className="space-y-2 text-sm">
              <div>
                {t('dialogs.designer.table')}: <span className="font-medium">{tableName}</span>
              </div>
              <div>
                {t('dialogs.designer.database')}: <span className="font-medium">{database}</span>
              </div>
              <div>
                {t('dialogs.designer.timeRange')}: {local(design.first)} – {local(design.last)} ({span})
              </div>
              <div className="grid grid-cols-3 gap-2">
                <Section title={t('dialogs.designer.fields')}>{design.fields.length}</Section>
                <Section title={t('dialogs.designer.tags')}>{design.tags.length}</Section>
                <Section title={t('dialogs.designer.policies')}>{design.policies.length}</Section>
              </div>
            </TabsContent>
            <TabsContent value="schema" className="space-y-3 text-sm" data-testid="table-designer-schema">
              <Section title={t('dialogs.designer.fields')}>
                <ul className="space-y-1">
                  {design.fields.map((field) => (
                    <li key={field.name} className="flex justify-between">
                      <span className="font-mono">{field.name}</span>
                      <Badge variant="outline">{field.type}</Badge>
                    </li>
                  ))}
                </ul>
              </Section>
              <Section title={t('dialogs.designer.tags')}>
                <div className="flex flex-wrap gap-1">
                  {design.tags.map((tag) => (
                    <Badge key={tag} variant="secondary">
                      {tag}
                    </Badge>
                  ))}
                </div>
              </Section>
            </TabsContent>
            <TabsContent value="policies" className="space-y-2 text-sm">
              {design.policies.map((policy) => (
                <div key={policy.name} className="flex items-center gap-2 rounded-md border px-2 py-1">
                  <span className="font-medium">{policy.name}</span>
                  {policy.default && <Badge variant="secondary">{t('dialogs.default')}</Badge>}
                  <span className="text-xs text-muted-foreground">
                    {t('dialogs.designer.keep')}: {formatDuration(policy.duration)} · {t('dialogs.designer.shard')}:{' '}
                    {formatDuration(policy.shardGroupDuration)}
                  </span>
                </div>
              ))}
            </TabsContent>
            <TabsContent value="performance" className="space-y-2 text-sm" data-testid="table-designer-figures">
              {(
                [
                  ['series', t('dialogs.designer.series'), design.series],
                  ['cardinality', t('dialogs.designer.cardinality'), design.cardinality],
                ] as const
              ).map(([id, label, figure]) => (
                <div key={id} data-figure={id}>
                  {label}:{' '}
                  {'value' in figure ? (
                    figure.value.toLocaleString()
                  ) : (
                    <span title={figure.unknown}>
                      {unknown}{' '}
                      <span className="text-xs text-muted-foreground">
                        ({t('dialogs.designer.unknownBecause', { reason: figure.unknown })})
                      </span>
                    </span>
                  )}
                </div>
              ))}
              <ul className="text-xs text-muted-foreground">
                <li>{t('dialogs.designer.advice1')}</li>
                <li>{t('dialogs.designer.advice2')}</li>
                <li>{t('dialogs.designer.advice3')}</li>
              </ul>
            </TabsContent>
          </Tabs>
        ) : null}
        <DialogFooter>
          <Button variant="outline" onClick={() => void load()}>
            <RefreshCw className="h-4 w-4" />
            {t('dialogs.refresh')}
          </Button>
          <Button variant="outline" onClick={copyDesign} disabled={!design}>
            {t('dialogs.designer.copy')}
          </Button>
          <Button onClick={onClose}>{t('dialogs.close')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

interface TemplateInfo {
  name?: string;
  measurements?: string[];
  data_types?: string[];
  encodings?: string[];
  compressions?: string[];
}

export function IotdbTemplateDialog({
  open,
  onClose,
  connectionId,
  mode = 'list',
  devicePath,
  templateName,
}: {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  mode?: 'list' | 'create' | 'mount';
  devicePath?: string;
  templateName?: string;
}) {
  const { t } = useTranslation('iotdb');
  const [tab, setTab] = useState<string>(mode);
  const [names, setNames] = useState<string[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [info, setInfo] = useState<TemplateInfo | null>(null);
  const [mountTemplate, setMountTemplate] = useState('');
  const [mountPath, setMountPath] = useState('');
  const [unmountTemplate, setUnmountTemplate] = useState('');
  const [unmountPath, setUnmountPath] = useState('');
  const [busy, setBusy] = useState<string | null>(null);

  const loadList = useCallback(async () => {
    try {
      const list = await IotdbApi.templates(connectionId);
      setNames((list ?? []).map(String));
    } catch (failure) {
      notify.error(t('iotdb:template.list.loadFailed', { error: explorerError(failure) }));
    }
  }, [connectionId, t]);
  const select = useCallback(
    async (name: string) => {
      setSelected(name);
      setInfo(null);
      try {
        setInfo(await IotdbApi.templateInfo(connectionId, name));
      } catch (failure) {
        notify.error(t('iotdb:template.list.detailFailed', { error: explorerError(failure) }));
      }
    },
    [connectionId, t],
  );
  useEffect(() => {
    if (!open) return;
    setTab(mode === 'create' ? 'create' : mode);
    setSelected(null);
    setInfo(null);
    setMountTemplate(templateName ?? '');
    setUnmountTemplate(templateName ?? '');
    setMountPath(devicePath ?? '');
    setUnmountPath(devicePath ?? '');
    void loadList();
    if (templateName && mode === 'list') void select(templateName);
  }, [open, mode, devicePath, templateName, loadList, select]);

  const act = async (kind: 'mount' | 'unmount' | 'delete') => {
    const template = kind === 'mount' ? mountTemplate : kind === 'unmount' ? unmountTemplate : (selected ?? '');
    const path = kind === 'mount' ? mountPath.trim() : unmountPath.trim();
    if (!template) return notify.error(t('iotdb:template.mount.emptyTemplate'));
    if (kind !== 'delete' && !path) return notify.error(t('iotdb:template.mount.emptyPath'));
    if (kind === 'delete' && !window.confirm(t('iotdb:template.list.confirmDelete', { name: template }))) return;
    setBusy(kind);
    try {
      if (kind === 'delete') {
        await IotdbApi.dropTemplate(connectionId, template);
        notify.success(t('iotdb:template.list.deleteSuccess'));
        setSelected(null);
        setInfo(null);
        await loadList();
      } else {
        await (kind === 'mount' ? IotdbApi.mountTemplate : IotdbApi.unmountTemplate)(connectionId, template, path);
        notify.success(
          t(kind === 'mount' ? 'iotdb:template.mount.mountSuccess' : 'iotdb:template.mount.unmountSuccess'),
        );
        if (kind === 'mount') {
          setMountTemplate('');
          setMountPath('');
          setTab('list');
        }
      }
    } catch (failure) {
      const key =
        kind === 'delete'
          ? 'iotdb:template.list.deleteFailed'
          : kind === 'mount'
            ? 'iotdb:template.mount.mountFailed'
            : 'iotdb:template.mount.unmountFailed';
      notify.error(`${t(key)}: ${explorerError(failure)}`);
    } finally {
      setBusy(null);
    }
  };

  const picker = (value: string, change: (next: string) => void, id: string) => (
    <Select value={value} onValueChange={change}>
      <SelectTrigger id={id} className="h-8">
        <SelectValue placeholder={t('iotdb:template.mount.chooseTemplate')} />
      </SelectTrigger>
      <SelectContent>
        {names.map((name) => (
          <SelectItem key={name} value={name}>
            {name}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );

  return (
    <>
      <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
        <DialogContent
          className="max-w-3xl"
          data-testid="iotdb-template-dialog"
          onInteractOutside={(event) => event.preventDefault()}
        >
          <DialogHeader>
            <DialogTitle>{t('iotdb:template.title')}</DialogTitle>
          </DialogHeader>
          <Tabs value={tab} onValueChange={setTab}>
            <TabsList>
              <TabsTrigger value="list">{t('iotdb:template.tabs.list')}</TabsTrigger>
              <TabsTrigger value="create">{t('iotdb:template.tabs.create')}</TabsTrigger>
              <TabsTrigger value="mount">{t('iotdb:template.tabs.mount')}</TabsTrigger>
            </TabsList>
            <TabsContent value="list">
              <div className="grid grid-cols-[14rem_1fr] gap-3">
                <div className="rounded-md border">
                  <div className="border-b px-2 py-1 text-xs text-muted-foreground">
                    {t('iotdb:template.list.count', { count: names.length })}
                  </div>
                  {names.length === 0 ? (
                    <div className="p-3 text-sm text-muted-foreground">{t('iotdb:template.list.empty')}</div>
                  ) : (
                    <ul data-testid="template-names">
                      {names.map((name) => (
                        <li key={name}>
                          <button
                            type="button"
                            className={`w-full px-2 py-1 text-left text-sm hover:bg-accent ${selected === name ? 'bg-accent' : ''}`}
                            onClick={() => void select(name)}
                          >
                            {name}
                          </button>
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
                <div className="min-h-48 rounded-md border p-2 text-sm">
                  {!selected ? (
                    <span className="text-muted-foreground">{t('iotdb:template.list.selectTemplate')}</span>
                  ) : (
                    <div className="space-y-2" data-testid="template-detail">
                      <div className="flex items-center justify-between">
                        <div>
                          <div className="font-medium">{selected}</div>
                          <div className="text-xs text-muted-foreground">
                            {t('iotdb:template.list.seriesCount', { count: info?.measurements?.length ?? 0 })}
                          </div>
                        </div>
                        <Button
                          size="sm"
                          variant="destructive"
                          disabled={busy !== null}
                          onClick={() => void act('delete')}
                          data-testid="template-delete"
                        >
                          {busy === 'delete' ? (
                            <Loader2 className="h-4 w-4 animate-spin" />
                          ) : (
                            <Trash2 className="h-4 w-4" />
                          )}
                          {t('iotdb:template.list.delete')}
                        </Button>
                      </div>
                      <table className="w-full text-xs">
                        <thead>
                          <tr className="text-left text-muted-foreground">
                            <th>{t('iotdb:template.list.measurement')}</th>
                            <th>{t('iotdb:template.list.dataType')}</th>
                            <th>{t('iotdb:template.list.encoding')}</th>
                            <th>{t('iotdb:template.list.compression')}</th>
                          </tr>
                        </thead>
                        <tbody>
                          {(info?.measurements ?? []).map((measurement, index) => (
                            <tr key={measurement} className="border-t">
                              <td className="py-0.5 font-mono">{measurement}</td>
                              <td>{info?.data_types?.[index]}</td>
                              <td>{info?.encodings?.[index]}</td>
                              <td>{info?.compressions?.[index]}</td>
                            </tr>
                          ))}
                        </tbody>
                      </table>
                    </div>
                  )}
                </div>
              </div>
            </TabsContent>
            <TabsContent value="create">
              <TemplateCreateForm
                connectionId={connectionId}
                onCreated={() => {
                  setTab('list');
                  void loadList();
                }}
                onCancel={() => setTab('list')}
              />
            </TabsContent>
            <TabsContent value="mount" className="space-y-3">
              <Card>
                <CardHeader className="pb-1">
                  <CardTitle className="text-sm">{t('iotdb:template.mount.mountTitle')}</CardTitle>
                </CardHeader>
                <CardContent className="grid grid-cols-[1fr_1fr_auto] items-end gap-2">
                  <div className="space-y-1">
                    <Label htmlFor="mount-template">{t('iotdb:template.mount.template')}</Label>
                    {picker(mountTemplate, setMountTemplate, 'mount-template')}
                  </div>
                  <div className="space-y-1">
                    <Label htmlFor="mount-path">{t('iotdb:template.mount.path')}</Label>
                    <Input
                      id="mount-path"
                      className="h-8"
                      value={mountPath}
                      placeholder={t('iotdb:template.mount.pathPlaceholder')}
                      onChange={(event) => setMountPath(event.target.value)}
                    />
                  </div>
                  <Button disabled={busy !== null} onClick={() => void act('mount')} data-testid="template-mount">
                    {busy === 'mount' && <Loader2 className="h-4 w-4 animate-spin" />}
                    {t('iotdb:template.mount.mount')}
                  </Button>
                </CardContent>
              </Card>
              <Card>
                <CardHeader className="pb-1">
                  <CardTitle className="text-sm">{t('iotdb:template.mount.unmountTitle')}</CardTitle>
                </CardHeader>
                <CardContent className="grid grid-cols-[1fr_1fr_auto_auto] items-end gap-2">
                  <div className="space-y-1">
                    <Label htmlFor="unmount-template">{t('iotdb:template.mount.template')}</Label>
                    {picker(unmountTemplate, setUnmountTemplate, 'unmount-template')}
                  </div>
                  <div className="space-y-1">
                    <Label htmlFor="unmount-path">{t('iotdb:template.mount.path')}</Label>
                    <Input
                      id="unmount-path"
                      className="h-8"
                      value={unmountPath}
                      placeholder={t('iotdb:template.mount.pathPlaceholder')}
                      onChange={(event) => setUnmountPath(event.target.value)}
                    />
                  </div>
                  <Button
                    variant="outline"
                    disabled={busy !== null}
                    onClick={() => void act('unmount')}
                    data-testid="template-unmount"
                  >
                    {busy === 'unmount' && <Loader2 className="h-4 w-4 animate-spin" />}
                    {t('iotdb:template.mount.unmount')}
                  </Button>
                  <Button
                    variant="ghost"
                    onClick={() => {
                      setUnmountTemplate('');
                      setUnmountPath('');
                    }}
                  >
                    {t('iotdb:template.mount.clear')}
                  </Button>
                </CardContent>
              </Card>
            </TabsContent>
          </Tabs>
          <DialogFooter>
            <Button variant="outline" onClick={onClose}>
              {t('iotdb:template.close')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
