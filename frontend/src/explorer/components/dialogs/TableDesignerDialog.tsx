// The table designer: a measurement's fields and tags as the server describes them.
import { quoteInfluxName } from '@core';
import { Loader2, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';

import { Badge, Button, DialogFrame, Tabs, TabsContent, TabsList, TabsTrigger } from '@components';
import { useTranslation } from '@i18n';

import { runStatement } from '../../api/queryApi';
import { copyToClipboard } from '../../utils/errors';
import { cellsByName, rowsNaming } from '../../utils/seriesCells';
import {
  answerOf,
  countFigure,
  listedFigure,
  figureStatements,
  pointTime,
  type Figure,
} from '../../utils/measurementFigures';
import { formatDuration } from '../../utils/statements';
import { Section, type PolicyRecord } from './DatabaseInfoDialog';
import { readPart } from './readPart';
import type { TableInfoAnswers } from '../TableInfoDialog';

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
export function designFrom(answers: Omit<TableInfoAnswers, 'count'>, noAnswer = ''): TableDesign {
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
    series: listedFigure(answers.series, noAnswer),
    cardinality: countFigure(answers.cardinality, noAnswer),
    ...(first ? { first } : {}),
    ...(last ? { last } : {}),
  };
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The measurement's design as the server answers for it, read on each opening. */
function useDesign(open: boolean, connectionId: string, database: string, tableName: string, t: Translate) {
  const [design, setDesign] = useState<TableDesign | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const load = useCallback(async () => {
    const table = quoteInfluxName(tableName);
    const shared = figureStatements(tableName);
    const run = (statement: string) => runStatement(connectionId, database, statement, 'influxql');
    const read = async () => {
      // The schema first: without it there is no design. The figures after it, each on its own,
      // with the statements the table information uses, so that both show the same.
      const fields = await run(`SHOW FIELD KEYS FROM ${table}`);
      const tags = await run(`SHOW TAG KEYS FROM ${table}`);
      // A server that lists no policies (3.x answers InfluxQL without them) still has a design.
      const listed = await answerOf(() => run(`SHOW RETENTION POLICIES ON ${quoteInfluxName(database)}`));
      const policies = 'series' in listed ? listed.series : null;
      const series = await answerOf(() => run(shared.series));
      const cardinality = await answerOf(() => run(shared.cardinality));
      const first = await answerOf(() => run(shared.first));
      const last = await answerOf(() => run(shared.last));
      return designFrom({ fields, tags, policies, series, cardinality, first, last }, t('dialogs.designer.noAnswer'));
    };
    const answer = await readPart(setLoading, setError, read, (error) => t('dialogs.designer.failed', { error }));
    if (answer) setDesign(answer);
  }, [connectionId, database, tableName, t]);
  useEffect(() => {
    if (open) void load();
    else setDesign(null);
  }, [open, load]);
  return { design, error, loading, load };
}

/** The time range as the page shows it, and a missing one as unknown. */
function designTexts(design: TableDesign | null, t: Translate) {
  const unknown = t('dialogs.designer.unknown');
  let span = unknown;
  if (design?.first && design.last) {
    const days = Math.round((Date.parse(design.last) - Date.parse(design.first)) / 86_400_000);
    span = days > 0 ? t('dialogs.designer.days', { count: days }) : t('dialogs.designer.lessThanDay');
  }
  const local = (value?: string) => (value ? new Date(value).toLocaleString() : unknown);
  return { unknown, span, local };
}

type Texts = ReturnType<typeof designTexts>;

function reportOf(design: TableDesign, texts: Texts, database: string, tableName: string, t: Translate): string {
  const { local, span } = texts;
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
  return lines.join('\n');
}

interface DesignTabProps {
  design: TableDesign;
  texts: Texts;
  database: string;
  tableName: string;
  t: Translate;
}

function OverviewAndSchema({ design, texts, database, tableName, t }: DesignTabProps) {
  const { local, span } = texts;
  return (
    <>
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
    </>
  );
}

function PoliciesAndFigures({ design, texts, t }: DesignTabProps) {
  const { unknown } = texts;
  return (
    <>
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
    </>
  );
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
  const { design, error, loading, load } = useDesign(open, connectionId, database, tableName, t);
  const texts = designTexts(design, t);
  const copyDesign = () => {
    if (design) void copyToClipboard(reportOf(design, texts, database, tableName, t), t('dialogs.designer.copied'));
  };
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="table-designer-dialog"
      className="max-w-3xl"
      title={t('dialogs.designer.title')}
      description={t('dialogs.designer.subtitle', { database, table: tableName })}
      footer={
        <>
          <Button variant="outline" onClick={() => void load()}>
            <RefreshCw className="h-4 w-4" />
            {t('dialogs.refresh')}
          </Button>
          <Button variant="outline" onClick={copyDesign} disabled={!design}>
            {t('dialogs.designer.copy')}
          </Button>
          <Button onClick={onClose}>{t('dialogs.close')}</Button>
        </>
      }
    >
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
          <OverviewAndSchema {...{ design, texts, database, tableName, t }} />
          <PoliciesAndFigures {...{ design, texts, database, tableName, t }} />
        </Tabs>
      ) : null}
    </DialogFrame>
  );
}
