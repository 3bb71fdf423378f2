// An InfluxDB measurement (a table of other servers).
import { notify } from '@connections';
import { queryResultOf, quoteFluxString, quoteInfluxName, quoteSqlIdentifier, type QueryAnswerRecord } from '@core';

import { seriesCardinality } from '../api/queryApi';
import { SchemaApi } from '../api/schemaApi';
import type { TableStats } from '../components/dialogs/TableStatisticsDialog';
import { generateQuery } from '../utils/statements';
import {
  copyText,
  entry,
  exportTableData,
  favouriteEntries,
  icons,
  importTableData,
  isInflux2,
  isInfluxV2orV3,
  MOD,
  openQueryBuilder,
  openTable,
  refreshHere,
  ta,
  te,
} from './shared';
import type { Action, NodeKindTable } from './types';

const queryTable: Action = ({ connectionId, names, iotdb, host, node, record }) => {
  // The newest 500 rows, in the language the connection's tab speaks.
  const statement = isInflux2(node, record?.version)
    ? fluxOf(names.database, names.table, '0', ['sort(columns: ["_time"], desc: true)', 'limit(n: 500)'])
    : !iotdb && isInfluxV2orV3(node, record?.version)
      ? `SELECT * FROM ${quoteSqlIdentifier(names.table)} ORDER BY time DESC LIMIT 500;`
      : generateQuery(names.table, undefined, iotdb);
  host.runStatement(statement, names.database, connectionId);
  notify.info(ta('querying_table', { table: names.table }));
};

const SAMPLES: Record<string, (quoted: string) => string> = {
  generate_select_query: (quoted) => `SELECT * FROM ${quoted} LIMIT 1000;`,
  generate_count_query: (quoted) => `SELECT COUNT(*) FROM ${quoted};`,
  generate_recent_query: (quoted) => `SELECT * FROM ${quoted} WHERE time > now() - 1h ORDER BY time DESC LIMIT 1000;`,
  generate_aggregate_query: (quoted) => `SELECT MEAN(*) FROM ${quoted} WHERE time > now() - 1h GROUP BY time(1m);`,
};

// A 2.x tab speaks Flux: the same four questions of one bucket's measurement.
const FLUX_SAMPLES: Record<string, (bucket: string, measurement: string) => string> = {
  generate_select_query: (bucket, measurement) => fluxOf(bucket, measurement, '0', ['limit(n: 1000)']),
  generate_count_query: (bucket, measurement) => fluxOf(bucket, measurement, '0', ['count()']),
  generate_recent_query: (bucket, measurement) =>
    fluxOf(bucket, measurement, '-1h', ['sort(columns: ["_time"], desc: true)', 'limit(n: 1000)']),
  generate_aggregate_query: (bucket, measurement) =>
    `import "types"\n\n${fluxOf(bucket, measurement, '-1h', [
      'filter(fn: (r) => types.isNumeric(v: r._value))',
      'aggregateWindow(every: 1m, fn: mean, createEmpty: false)',
    ])}`,
};

// A 3.x tab speaks SQL: the aggregation counts the points of each minute, whatever the columns.
const SQL_SAMPLES: Record<string, (quoted: string) => string> = {
  generate_select_query: (quoted) => `SELECT * FROM ${quoted} LIMIT 1000;`,
  generate_count_query: (quoted) => `SELECT COUNT(*) FROM ${quoted};`,
  generate_recent_query: (quoted) =>
    `SELECT * FROM ${quoted} WHERE time > now() - INTERVAL '1 hour' ORDER BY time DESC LIMIT 1000;`,
  generate_aggregate_query: (quoted) =>
    `SELECT date_bin(INTERVAL '1 minute', time) AS minute, COUNT(*) AS points FROM ${quoted} ` +
    `WHERE time > now() - INTERVAL '1 hour' GROUP BY 1 ORDER BY 1;`,
};

function fluxOf(bucket: string, measurement: string, start: string, steps: string[]): string {
  return [
    `from(bucket: ${quoteFluxString(bucket)})`,
    `  |> range(start: ${start})`,
    `  |> filter(fn: (r) => r._measurement == ${quoteFluxString(measurement)})`,
    ...steps.map((step) => `  |> ${step}`),
  ].join('\n');
}

const sampleQuery: Action = ({ action, connectionId, names, host, node, record }) => {
  const statement = isInflux2(node, record?.version)
    ? FLUX_SAMPLES[action]!(names.database, names.table)
    : isInfluxV2orV3(node, record?.version)
      ? SQL_SAMPLES[action]!(quoteSqlIdentifier(names.table))
      : SAMPLES[action]!(quoteInfluxName(names.table));
  host.runStatement(statement, names.database, connectionId);
  copyText(statement, ta('copied_statement'));
};

const tableStatistics: Action = async ({ connectionId, names: { database, table }, host }) => {
  const stats: TableStats = { ...(await SchemaApi.tableStatistics(connectionId, database, table)) };
  if (stats?.type === 'InfluxDB' && stats.seriesCount === undefined) {
    const counted = await seriesCardinality(connectionId, database, quoteInfluxName(table));
    if (counted !== null) stats.seriesCount = counted;
  }
  host.showPanel({ key: 'tableStatistics', database, table, stats });
};

const dataPreview: Action = async ({ connectionId, names: { database, table }, host }) => {
  const answer = queryResultOf<QueryAnswerRecord>(await SchemaApi.previewTable(connectionId, database, table, 100));
  host.showPanel({
    key: 'dataPreview',
    database,
    table,
    data: { columns: answer?.columns ?? [], data: Array.isArray(answer?.data) ? answer.data : [] },
  });
};

const dropMeasurement: Action = ({ node, connectionId, names: { database, table }, host }) =>
  host.askToDrop(
    te('confirm.dropMeasurementTitle'),
    te('confirm.dropMeasurementMessage', { name: table, database }),
    node,
    () => SchemaApi.dropMeasurement(connectionId, database, table).then(() => undefined),
  );

export const measurementTable: NodeKindTable = {
  kind: 'measurement',
  matches: (type) => type === 'measurement' || type === 'table',
  groups: [
    {
      heading: 'table_operations',
      entries: [
        entry('view_table_data', 'view_table_data', icons.table, openTable),
        entry('query_table', 'query_table', icons.search, queryTable),
        entry('query_builder', 'query_builder', icons.code, openQueryBuilder),
        entry('refresh_table', 'refresh_table', icons.refresh, refreshHere),
      ],
    },
    {
      heading: 'query_generation',
      entries: [
        entry('sample_queries', 'sample_queries', icons.code, undefined, {
          submenu: [
            entry('generate_select_query', 'generate_select_all', icons.code, sampleQuery),
            entry('generate_count_query', 'generate_count', icons.code, sampleQuery),
            entry('generate_recent_query', 'generate_recent', icons.code, sampleQuery),
            entry('generate_aggregate_query', 'generate_aggregate', icons.code, sampleQuery),
          ],
        }),
      ],
    },
    {
      heading: 'data_analysis',
      entries: [
        entry('table_statistics', 'table_statistics', icons.chart, tableStatistics),
        entry('data_preview', 'data_preview', icons.table, dataPreview),
      ],
    },
    {
      heading: 'table_management',
      entries: [
        entry('table_info', 'table_info', icons.info, ({ connectionId, names, host }) =>
          host.openDialog('tableInfo', { connectionId, database: names.database, tableName: names.table }),
        ),
        entry('table_designer', 'table_designer', icons.edit, ({ connectionId, names, host }) =>
          host.showPanel({ key: 'tableDesigner', connectionId, database: names.database, table: names.table }),
        ),
      ],
    },
    {
      heading: 'data_operations',
      entries: [
        entry('export_table_data', 'export_table_data', icons.download, exportTableData),
        entry('import_table_data', 'import_table_data', icons.upload, importTableData),
      ],
    },
    {
      heading: 'copy_operations',
      entries: [
        entry(
          'copy_table_name',
          'copy_table_name',
          icons.copy,
          ({ names }) => copyText(names.table, ta('copied_name')),
          {
            hint: `${MOD}C`,
          },
        ),
        entry('copy_select_statement', 'copy_select_statement', icons.copy, ({ names }) =>
          copyText(`SELECT * FROM ${quoteInfluxName(names.table)} LIMIT 1000;`, ta('copied_statement')),
        ),
        ...favouriteEntries,
      ],
    },
    { entries: [entry('delete_table', 'delete_table', icons.trash, dropMeasurement, { destructive: true })] },
  ],
};
