// The schema a copy as INSERT needs, as the server says it: an InfluxDB measurement's tag keys and
// field types (its own InfluxQL listings, served by every generation), an IoTDB device's
// timeseries types.
import { quoteInfluxName } from '@core';
import { answerRows } from '../utils/dataBrowser';
import { lastNode, type DescribeTable, type InsertSchema } from '../utils/insertCopy';
import { DataBrowserApi } from './dataBrowserApi';

function column(answer: ReturnType<typeof answerRows>, name: string): unknown[] {
  const at = answer?.columns.indexOf(name) ?? -1;
  return at < 0 ? [] : (answer?.rows ?? []).map((row) => row[at]);
}

/** The lookup of a connection's tables for the grid's kind (see `dataSourceTypeOf`). */
export function insertSchemaOf(connectionId: string, database: string, dataSourceType: string): DescribeTable {
  const run = async (statement: string, language: string) =>
    answerRows(await DataBrowserApi.run(connectionId, database, statement, language));
  if (dataSourceType === 'iotdb')
    return async (device) => {
      const answer = await run(`SHOW TIMESERIES ${device}.*`, 'iotdb-sql');
      const types: Record<string, string> = {};
      const paths = column(answer, 'Timeseries');
      const kinds = column(answer, 'DataType');
      paths.forEach((path, index) => {
        types[lastNode(String(path ?? ''))] = String(kinds[index] ?? '');
      });
      return { tags: [], types } satisfies InsertSchema;
    };
  return async (measurement) => {
    const table = quoteInfluxName(measurement);
    const [fields, tags] = await Promise.all([
      run(`SHOW FIELD KEYS FROM ${table}`, 'influxql'),
      run(`SHOW TAG KEYS FROM ${table}`, 'influxql'),
    ]);
    const names = column(fields, 'fieldKey');
    if (names.length === 0) return null;
    const kinds = column(fields, 'fieldType');
    const types: Record<string, string> = {};
    // A field written with several types over time is listed once per type: the first stands.
    names.forEach((name, index) => (types[String(name)] ??= String(kinds[index] ?? 'float')));
    return { tags: column(tags, 'tagKey').map(String), types } satisfies InsertSchema;
  };
}
