// The query builder: a form over one measurement (table, device) whose statement grows in a
// read-only editor beside it; "Execute" hands the statement to whoever opened the builder.
import { useEffect, useMemo, useRef, useState, type ReactElement } from 'react';

import { DialogFrame } from '@components';
import { useConnectionStore } from '@connections';
import { logger, writeToClipboard } from '@core';
import { useTranslation } from '@i18n';

import { notify } from '../utils/notify';
import { builderDialectOf } from './dialect';
import { loadBuilderSchema, loadBuilderTables } from '../api/builderApi';
import {
  AggregateSection,
  ConditionsSection,
  FieldsSection,
  GroupBySection,
  OrderSection,
  StatementPane,
  TagsSection,
  TimeRangeSection,
  type Builder,
} from './BuilderSections';
import {
  buildStatement,
  defaultBuilderState,
  tableChosen,
  type BuilderDialect,
  type BuilderSchema,
  type BuilderState,
} from './statement';
import { TablePicker } from './TablePicker';

export interface QueryBuilderDialogProps {
  open: boolean;
  onClose(): void;
  connectionId: string;
  database: string;
  /** The measurement, table or device; empty lets the user pick one in the dialog. */
  table: string;
  onExecute(statement: string): void;
}

const LANGUAGE_NAMES: Record<BuilderDialect, string> = {
  influxql: 'InfluxQL',
  flux: 'Flux',
  sql: 'SQL',
  'iotdb-sql': 'IoTDB SQL',
};

const EMPTY_SCHEMA: BuilderSchema = { fields: [], tags: [] };

/** The chosen table's fields and tags, asked again for each table; closing forgets them. */
function useBuilderSchema(
  request: { open: boolean; connectionId: string; database: string; target: string; dialect: BuilderDialect },
  tb: (key: string, options?: Record<string, unknown>) => string,
) {
  const { open, connectionId, database, target, dialect } = request;
  const [schema, setSchema] = useState<BuilderSchema>(EMPTY_SCHEMA);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    if (open) return;
    setSchema(EMPTY_SCHEMA);
    setLoaded(false);
  }, [open]);
  const latest = useRef(0);
  useEffect(() => {
    if (!open || !connectionId || !database || !target) return;
    const ticket = ++latest.current;
    setLoading(true);
    setLoaded(false);
    setSchema(EMPTY_SCHEMA);
    loadBuilderSchema(dialect, connectionId, database, target)
      .then((answer) => {
        if (ticket === latest.current) setSchema(answer);
      })
      .catch((error: unknown) => {
        if (ticket !== latest.current) return;
        logger.error('加载表结构失败:', error);
        notify('error', tb('load_failed', { error: error instanceof Error ? error.message : String(error) }));
      })
      .finally(() => {
        if (ticket !== latest.current) return;
        setLoading(false);
        setLoaded(true);
      });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, connectionId, database, target, dialect]);
  return { schema, loading, loaded };
}

export function QueryBuilderDialog({
  open,
  onClose,
  connectionId,
  database,
  table,
  onExecute,
}: QueryBuilderDialogProps): ReactElement {
  const { t } = useTranslation('query');
  const tb = (key: string, options?: Record<string, unknown>) => t(`query_builder.${key}`, options);
  const connection = useConnectionStore((state) => state.connections.find((entry) => entry.id === connectionId));
  const dialect = builderDialectOf(connection) ?? 'influxql';
  const [state, setState] = useState<BuilderState>(() => defaultBuilderState(database, table));
  const update = (changes: Partial<BuilderState>) => setState((current) => ({ ...current, ...changes }));

  // Opening starts from the given target.
  useEffect(() => {
    if (open) setState(defaultBuilderState(database, table));
  }, [open, database, table]);

  const target = state.table;
  const { schema, loading, loaded } = useBuilderSchema({ open, connectionId, database, target, dialect }, tb);
  const statement = useMemo(() => buildStatement(dialect, state, schema), [dialect, state, schema]);
  const builder: Builder = { state, update, tb, dialect, schema };

  const copy = () =>
    void writeToClipboard(statement, { successMessage: tb('copied'), errorMessage: tb('copy_failed') });
  const execute = () => {
    if (!statement) return;
    onExecute(statement);
    onClose();
  };

  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="query-builder-dialog"
      className="flex max-h-[88vh] max-w-6xl flex-col gap-3"
      title={tb('title')}
      description={
        <>
          {tb('description', { language: LANGUAGE_NAMES[dialect] })}
          {target.startsWith(`${database}.`) ? target : `${database}${target ? `.${target}` : ''}`}
        </>
      }
    >
      <div className="grid min-h-0 flex-1 grid-cols-1 gap-4 overflow-hidden md:grid-cols-[minmax(0,1fr)_minmax(0,1fr)]">
        <div className="min-h-0 space-y-3 overflow-y-auto p-1" data-testid="query-builder-form">
          <TablePicker
            label={tb(dialect === 'iotdb-sql' ? 'device' : dialect === 'sql' ? 'table' : 'measurement')}
            value={target}
            load={() => loadBuilderTables(dialect, connectionId, database)}
            onChange={(name) => setState((current) => tableChosen(current, database, name))}
          />
          <FieldsSection builder={builder} target={target} loading={loading} loaded={loaded} />
          <TagsSection builder={builder} />
          <TimeRangeSection builder={builder} />
          <ConditionsSection builder={builder} />
          <AggregateSection builder={builder} />
          <GroupBySection builder={builder} />
          <OrderSection builder={builder} />
        </div>
        <StatementPane statement={statement} dialect={dialect} tb={tb} copy={copy} execute={execute} />
      </div>
    </DialogFrame>
  );
}
