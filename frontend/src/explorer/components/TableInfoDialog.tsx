// A measurement's fields, tags, record count, time range and the database's retention policies.
import { Copy, Loader2, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';

import { cellDate, logger, quoteInfluxName, secondsFormat } from '@core';
import { Badge, Button, DialogFrame } from '@components';
import { copyText, notify } from '@connections';
import { useTranslation } from '@i18n';
import { explorerError } from '../utils/errors';
import { SeriesPreviewTable } from './SeriesPreviewTable';
import { readPart } from './dialogs/readPart';

import { runStatement, type Series } from '../api/queryApi';
import { cellsByName, rowsNaming } from '../utils/seriesCells';
import {
  answerOf,
  countFigure,
  listedFigure,
  figureStatements,
  pointTime,
  recordsOf,
  type Answer,
  type Figure,
} from '../utils/measurementFigures';
import { formatDuration } from '../utils/statements';
import { chartPoints, TimeSeriesLineChart, type ChartRow } from './TimeSeriesLineChart';

export interface TableInfoDialogProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  database: string;
  tableName: string;
}

export interface TableInfo {
  recordCount: number;
  /** False when the fields count differently: the records are then at least `recordCount`. */
  recordsExact: boolean;
  fields: Array<{ name: string; type: string }>;
  tags: string[];
  firstRecord?: string;
  lastRecord?: string;
  spanHours?: number; //!< first to last record
  policies: Array<{ name: string; duration: string; shardDuration: string; isDefault: boolean }>;
  /** The measurement's series, counted exactly by the server. */
  series: Figure;
  /** The server's own estimate of the series cardinality. */
  cardinality: Figure;
}

/** What the dialog asks the server, by figure. */
export interface TableInfoAnswers {
  count?: Series | null;
  fields?: Series | null;
  tags?: Series | null;
  policies?: Series | null;
  first?: Answer;
  last?: Answer;
  series?: Answer;
  cardinality?: Answer;
}

//! The figures from the server's answers; a missing answer counts as none, a missing count as unknown.
export function tableInfoFrom(answers: TableInfoAnswers, noAnswer = ''): TableInfo {
  const { count, fields, tags, policies } = answers;
  const records = recordsOf(count);
  const firstRecord = pointTime(answers.first);
  const lastRecord = pointTime(answers.last);
  const field = cellsByName(fields);
  const tag = cellsByName(tags);
  const policy = cellsByName(policies);
  const spanHours =
    firstRecord && lastRecord
      ? (new Date(lastRecord).getTime() - new Date(firstRecord).getTime()) / 3_600_000
      : undefined;
  return {
    recordCount: records.count,
    recordsExact: records.exact,
    fields: rowsNaming(fields, 'fieldKey').map((row) => ({
      name: String(field(row, 'fieldKey')),
      type: String(field(row, 'fieldType') ?? ''),
    })),
    tags: rowsNaming(tags, 'tagKey').map((row) => String(tag(row, 'tagKey'))),
    firstRecord,
    lastRecord,
    spanHours,
    policies: rowsNaming(policies, 'name').map((row) => ({
      name: String(policy(row, 'name')),
      duration: String(policy(row, 'duration') ?? ''),
      shardDuration: String(policy(row, 'shardGroupDuration') ?? ''),
      isDefault: policy(row, 'default') === true || policy(row, 'default') === 'true',
    })),
    series: listedFigure(answers.series, noAnswer),
    cardinality: countFigure(answers.cardinality, noAnswer),
  };
}

//! The per-day average drawn from the record count and the time span.
export function tableFigures(info: TableInfo) {
  const days = info.spanHours !== undefined ? info.spanHours / 24 : 0;
  return {
    avgRecordsPerDay: days > 0 ? Math.round(info.recordCount / days) : undefined,
  };
}

export type QueryTemplate = 'select' | 'count' | 'aggregate' | 'group';

//! The statement a template button copies; without the field or tag it needs, the plain select.
export function queryTemplate(kind: QueryTemplate, tableName: string, info: TableInfo | null): string {
  const table = quoteInfluxName(tableName);
  const field = info?.fields[0]?.name;
  const tag = info?.tags[0];
  const plain = `SELECT * FROM ${table} WHERE time > now() - 1h LIMIT 100`;
  if (kind === 'count') return `SELECT COUNT(*) FROM ${table} WHERE time > now() - 1h`;
  if (kind === 'aggregate' && field) {
    const quoted = quoteInfluxName(field);
    return `SELECT MEAN(${quoted}), MAX(${quoted}), MIN(${quoted}) FROM ${table} WHERE time > now() - 1h`;
  }
  if (kind === 'group' && field && tag) {
    return `SELECT MEAN(${quoteInfluxName(field)}) FROM ${table} WHERE time > now() - 1h GROUP BY ${quoteInfluxName(tag)}`;
  }
  return plain;
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The figures, read again on each opening and on refresh. */
function useTableInfo(props: TableInfoDialogProps, t: Translate) {
  const { connectionId, database, tableName } = props;
  const [info, setInfo] = useState<TableInfo | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [checkedAt, setCheckedAt] = useState<Date | null>(null);
  const load = useCallback(async () => {
    const table = quoteInfluxName(tableName);
    const shared = figureStatements(tableName);
    // Each answer on its own: a statement the server refuses leaves only its own figure unknown.
    const run = (statement: string) =>
      runStatement(connectionId, database, statement, 'influxql').catch((failure: unknown) => {
        logger.warn('表信息语句失败:', statement, failure);
        return null;
      });
    const read = async () => {
      const [count, fields, tags, policies, first, last, series, cardinality] = await Promise.all([
        run(`SELECT COUNT(*) FROM ${table}`),
        run(`SHOW FIELD KEYS FROM ${table}`),
        run(`SHOW TAG KEYS FROM ${table}`),
        run(`SHOW RETENTION POLICIES ON ${quoteInfluxName(database)}`),
        answerOf(() => runStatement(connectionId, database, shared.first, 'influxql')),
        answerOf(() => runStatement(connectionId, database, shared.last, 'influxql')),
        answerOf(() => runStatement(connectionId, database, shared.series, 'influxql')),
        answerOf(() => runStatement(connectionId, database, shared.cardinality, 'influxql')),
      ]);
      return tableInfoFrom(
        { count, fields, tags, policies, first, last, series, cardinality },
        t('table_info.no_answer'),
      );
    };
    const answer = await readPart(setLoading, setError, read, (error) => t('table_info.load_failed', { error }));
    if (!answer) return;
    setInfo(answer);
    setCheckedAt(new Date());
  }, [connectionId, database, tableName, t]);
  return { info, setInfo, loading, error, checkedAt, load };
}

/** A part of the dialog read only when asked for: its answer, its failure, and whether it runs. */
function useOnDemand<T>(read: () => Promise<T>, failed: (error: string) => string) {
  const [value, setValue] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      setValue(await read());
    } catch (failure) {
      setError(failed(explorerError(failure)));
    } finally {
      setLoading(false);
    }
  };
  const reset = useCallback(() => {
    setValue(null);
    setError(null);
  }, []);
  return { value, error, loading, load, reset };
}

/** The texts the figures show and the copied report repeats. */
function tableTexts(info: TableInfo | null, checkedAt: Date | null, t: Translate, language: string) {
  const unknown = t('table_info.unknown');
  let span = unknown;
  if (info?.spanHours !== undefined) {
    span =
      info.spanHours / 24 > 1
        ? t('table_info.span_days', { count: Math.round(info.spanHours / 24) })
        : t('table_info.span_hours', { count: Math.round(info.spanHours) });
  }
  const figures = info ? tableFigures(info) : null;
  const defaultPolicy = info?.policies.find((policy) => policy.isDefault);
  const policyText = defaultPolicy
    ? `${defaultPolicy.name} (${formatDuration(defaultPolicy.duration)})`
    : t('table_info.default');
  // The server keeps disk use per shard, for a whole database: a measurement has no such figure.
  const sizeReason = t('table_info.size_per_database');
  const figureText = (figure: Figure | undefined) =>
    figure && 'value' in figure ? figure.value.toLocaleString(language) : unknown;
  const figureReason = (figure: Figure | undefined) =>
    figure && 'unknown' in figure ? t('table_info.unknown_because', { reason: figure.unknown }) : undefined;
  const recordsText = info
    ? info.recordsExact
      ? info.recordCount.toLocaleString(language)
      : t('table_info.at_least', { count: info.recordCount.toLocaleString(language) })
    : unknown;
  const perDay = figures?.avgRecordsPerDay?.toLocaleString(language) ?? unknown;
  const checked = checkedAt?.toLocaleString(language) ?? unknown;
  // The server's times in the page's locale and zone, as the grids show them.
  const timeText = (time: string | undefined) => {
    const date = time ? cellDate(time) : null;
    return date ? secondsFormat(language).format(date) : (time ?? unknown);
  };
  const first = timeText(info?.firstRecord);
  const last = timeText(info?.lastRecord);
  return { unknown, span, policyText, sizeReason, figureText, figureReason, recordsText, perDay, checked, first, last };
}

type Texts = ReturnType<typeof tableTexts>;

function reportOf(info: TableInfo, texts: Texts, props: TableInfoDialogProps, t: Translate): string {
  const { unknown } = texts;
  return [
    t('table_info.title'),
    `${t('table_info.table')}: ${props.tableName}`,
    `${t('table_info.database')}: ${props.database}`,
    `${t('table_info.records')}: ${texts.recordsText}`,
    `${t('table_info.field_count')}: ${info.fields.length}`,
    `${t('table_info.tag_count')}: ${info.tags.length}`,
    `${t('table_info.series')}: ${texts.figureText(info.series)}`,
    `${t('table_info.first')}: ${texts.first}`,
    `${t('table_info.last')}: ${texts.last}`,
    `${t('table_info.span')}: ${texts.span}`,
    `${t('table_info.per_day')}: ${texts.perDay}`,
    `${t('table_info.size')}: ${unknown} (${texts.sizeReason})`,
    `${t('table_info.policy')}: ${texts.policyText}`,
    `${t('table_info.cardinality')}: ${texts.figureText(info.cardinality)}`,
    `${t('table_info.checked')}: ${texts.checked}`,
  ].join('\n');
}

function FigureGrid({ info, texts, t }: { info: TableInfo; texts: Texts; t: Translate }) {
  const { unknown, figureText, figureReason } = texts;
  const lines: Array<Array<[string, string, string, string?]>> = [
    [
      [
        'records',
        t('table_info.records'),
        texts.recordsText,
        info.recordsExact ? undefined : t('table_info.records_lower_bound'),
      ],
      ['fields', t('table_info.field_count'), String(info.fields.length)],
      ['tags', t('table_info.tag_count'), String(info.tags.length)],
      ['span', t('table_info.span'), texts.span],
    ],
    [
      ['series', t('table_info.series'), figureText(info.series), figureReason(info.series)],
      ['per-day', t('table_info.per_day'), texts.perDay],
      ['size', t('table_info.size'), unknown, texts.sizeReason],
      [
        'cardinality',
        t('table_info.cardinality'),
        figureText(info.cardinality),
        figureReason(info.cardinality) ?? t('table_info.cardinality_hint'),
      ],
    ],
  ];
  return lines.map((line, index) => (
    <div key={index} className="grid grid-cols-4 gap-2">
      {line.map(([id, label, value, note]) => (
        <div key={id} className="rounded-md border p-2" data-figure={id} title={note}>
          <div className="text-xs text-muted-foreground">{label}</div>
          <div className="font-medium">{value}</div>
          {note && value === unknown && (
            <div className="mt-0.5 text-[11px] leading-tight text-muted-foreground">{note}</div>
          )}
        </div>
      ))}
    </div>
  ));
}

function TemplateButtons(props: { info: TableInfo; tableName: string; t: Translate }) {
  const { info, t } = props;
  const copyTemplate = async (kind: QueryTemplate) => {
    if (await copyText(queryTemplate(kind, props.tableName, info))) notify.success(t('table_info.template_copied'));
  };
  return (
    <section data-testid="table-info-templates">
      <h4 className="mb-1 font-medium">{t('table_info.templates')}</h4>
      <div className="flex flex-wrap gap-2">
        {(['select', 'count', 'aggregate', 'group'] as const).map((kind) => (
          <Button
            key={kind}
            variant="outline"
            size="sm"
            data-template={kind}
            disabled={
              (kind === 'aggregate' && info.fields.length === 0) ||
              (kind === 'group' && (info.fields.length === 0 || info.tags.length === 0))
            }
            onClick={() => void copyTemplate(kind)}
          >
            {t(`table_info.template_${kind}`)}
          </Button>
        ))}
      </div>
    </section>
  );
}

/** A titled row of name badges, or a dash where there are none. */
function BadgeSection(props: { testId: string; title: string; children: ReactNode; empty: boolean }) {
  return (
    <section data-testid={props.testId}>
      <h4 className="mb-1 font-medium">{props.title}</h4>
      <div className="flex flex-wrap gap-1">
        {props.children}
        {props.empty && <span className="text-muted-foreground">—</span>}
      </div>
    </section>
  );
}

function NamesAndPolicies({ info, t }: { info: TableInfo; t: Translate }) {
  return (
    <>
      <BadgeSection testId="table-info-fields" title={t('table_info.fields')} empty={info.fields.length === 0}>
        {info.fields.map((field) => (
          <Badge key={field.name} variant="secondary" className="font-mono font-normal">
            {field.name} <span className="ml-1 text-muted-foreground">{field.type}</span>
          </Badge>
        ))}
      </BadgeSection>
      <BadgeSection testId="table-info-tags" title={t('table_info.tags')} empty={info.tags.length === 0}>
        {info.tags.map((tag) => (
          <Badge key={tag} variant="outline" className="font-mono font-normal">
            {tag}
          </Badge>
        ))}
      </BadgeSection>
      <section data-testid="table-info-policies">
        <h4 className="mb-1 font-medium">{t('table_info.policies')}</h4>
        {info.policies.map((policy) => (
          <div key={policy.name} className="flex items-center gap-2 py-0.5">
            <span className="font-mono">{policy.name}</span>
            {policy.isDefault && <Badge>{t('table_info.default')}</Badge>}
            <span className="text-xs text-muted-foreground">
              {t('table_info.policy_line', {
                duration: formatDuration(policy.duration),
                shard: formatDuration(policy.shardDuration),
              })}
            </span>
          </div>
        ))}
      </section>
    </>
  );
}

/** A section read on demand: its title, the button that reads it, its failure and its content. */
function OnDemandSection(props: {
  testId: string;
  title: string;
  label: string;
  buttonTestId?: string;
  part: { loading: boolean; error: string | null; load: () => Promise<void> };
  children: ReactNode;
}) {
  const { part } = props;
  return (
    <section data-testid={props.testId}>
      <div className="mb-1 flex items-center gap-2">
        <h4 className="font-medium">{props.title}</h4>
        <Button
          variant="outline"
          size="sm"
          onClick={() => void part.load()}
          disabled={part.loading}
          data-testid={props.buttonTestId}
        >
          {part.loading && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
          {props.label}
        </Button>
      </div>
      {part.error && <p className="text-xs text-destructive">{part.error}</p>}
      {props.children}
    </section>
  );
}

function TableInfoBody(props: {
  info: TableInfo;
  texts: Texts;
  tableName: string;
  preview: ReturnType<typeof useOnDemand<Series | null>>;
  chart: ReturnType<typeof useOnDemand<ChartRow[]>>;
  t: Translate;
}) {
  const { info, texts, preview, chart, t } = props;
  return (
    <div className="space-y-4 text-sm">
      <FigureGrid info={info} texts={texts} t={t} />
      <div className="text-xs text-muted-foreground">
        {t('table_info.policy')}: {texts.policyText} · {t('table_info.checked')}: {texts.checked}
      </div>
      <TemplateButtons info={info} tableName={props.tableName} t={t} />
      <NamesAndPolicies info={info} t={t} />
      <div className="text-xs text-muted-foreground">
        {t('table_info.first')}: {texts.first} · {t('table_info.last')}: {texts.last}
      </div>
      <OnDemandSection
        testId="table-info-preview"
        title={t('table_info.preview')}
        label={t('table_info.preview_load')}
        part={preview}
      >
        {preview.value && (
          <div className="max-h-60 overflow-auto rounded-md border">
            <SeriesPreviewTable series={preview.value} className="contents" />
            {(preview.value.values ?? []).length === 0 && (
              <p className="p-2 text-xs text-muted-foreground">{t('table_info.preview_empty')}</p>
            )}
          </div>
        )}
      </OnDemandSection>
      <OnDemandSection
        testId="table-info-chart"
        title={t('table_info.chart')}
        label={t('table_info.chart_load')}
        buttonTestId="table-info-chart-load"
        part={chart}
      >
        {chart.value && <TimeSeriesLineChart data={chart.value} title={t('table_info.chart_title')} height={300} />}
      </OnDemandSection>
    </div>
  );
}

export function TableInfoDialog(props: TableInfoDialogProps) {
  const { open, onClose, connectionId, database, tableName } = props;
  const { t, language } = useTranslation('databaseExplorer');
  const { info, setInfo, loading, error, checkedAt, load } = useTableInfo(props, t);
  const table = quoteInfluxName(tableName);
  const preview = useOnDemand(
    () => runStatement(connectionId, database, `SELECT * FROM ${table} LIMIT 10`, 'influxql'),
    (reason) => t('table_info.preview_failed', { error: reason }),
  );
  const chart = useOnDemand(
    async () => {
      const statement = `SELECT * FROM ${table} WHERE time > now() - 1h ORDER BY time DESC LIMIT 50`;
      const series = await runStatement(connectionId, database, statement, 'influxql');
      return chartPoints(series?.columns ?? [], series?.values ?? []);
    },
    (reason) => t('table_info.chart_failed', { error: reason }),
  );
  const resetPreview = preview.reset;
  const resetChart = chart.reset;
  useEffect(() => {
    if (open) void load();
    else {
      setInfo(null);
      resetPreview();
      resetChart();
    }
  }, [open, load, setInfo, resetPreview, resetChart]);
  const texts = tableTexts(info, checkedAt, t, language);
  const copyReport = () => {
    if (info) void copyText(reportOf(info, texts, props, t), t('table_info.copied'));
  };
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="table-info-dialog"
      className="max-h-[85vh] max-w-2xl overflow-y-auto"
      title={t('table_info.title')}
      description={t('table_info.description', { database, table: tableName })}
    >
      {loading && (
        <div className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2 className="h-4 w-4 animate-spin" />
          {t('table_info.loading')}
        </div>
      )}
      {error && (
        <div className="space-y-2 text-sm text-destructive">
          <p>{error}</p>
          <Button size="sm" variant="outline" onClick={() => void load()}>
            {t('table_info.retry')}
          </Button>
        </div>
      )}
      {info && !loading && (
        <TableInfoBody info={info} texts={texts} tableName={tableName} preview={preview} chart={chart} t={t} />
      )}
      <div className="flex justify-end gap-2">
        <Button variant="outline" size="sm" onClick={copyReport} disabled={!info}>
          <Copy className="mr-2 h-4 w-4" />
          {t('table_info.copy')}
        </Button>
        <Button variant="outline" size="sm" onClick={() => void load()}>
          <RefreshCw className="mr-2 h-4 w-4" />
          {t('table_info.refresh')}
        </Button>
        {/* First focus on Close: Copy is disabled while loading, and Enter should not reload. */}
        <Button size="sm" onClick={onClose} autoFocus>
          {t('table_info.close')}
        </Button>
      </div>
    </DialogFrame>
  );
}
