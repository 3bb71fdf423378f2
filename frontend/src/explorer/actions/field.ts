// An InfluxDB field, and the group of a measurement's fields.
import { quoteInfluxName } from '@core';
import { notify } from '@connections';

import { SchemaApi } from '../api/schemaApi';
import { copyNodeName, entry, favouriteEntries, icons, MOD, refreshHere, ta } from './shared';
import type { Action, ActionContext, NodeKindTable } from './types';

const fieldOf = ({ node }: ActionContext) => quoteInfluxName(node.metadata.field ?? node.name);

const queryField: Action = (context) => {
  const { node, connectionId, names, host } = context;
  const statement = `SELECT ${fieldOf(context)} FROM ${quoteInfluxName(names.table)} WHERE time > now() - 1h LIMIT 1000`;
  host.runStatement(statement, names.database, connectionId);
  notify.info(ta('querying_field', { field: node.name }));
};

const AGGREGATES: Record<string, string> = {
  field_max: 'MAX',
  field_min: 'MIN',
  field_avg: 'MEAN',
  field_sum: 'SUM',
  field_count: 'COUNT',
};

const aggregateField: Action = (context) => {
  const { action, connectionId, names, host } = context;
  const call = `${AGGREGATES[action]!}(${fieldOf(context)})`;
  host.runStatement(
    `SELECT ${call} FROM ${quoteInfluxName(names.table)} WHERE time > now() - 1h`,
    names.database,
    connectionId,
  );
  notify.info(ta('calculating', { call }));
};

export const fieldTable: NodeKindTable = {
  kind: 'field',
  matches: (type) => type === 'field',
  groups: [
    { heading: 'field_operations', entries: [entry('query_field', 'query_field_data', icons.search, queryField)] },
    {
      heading: 'aggregate_operations',
      entries: [
        entry('aggregate_operations', 'aggregate_operations', icons.chart, undefined, {
          submenu: [
            entry('field_max', 'maximum', icons.chart, aggregateField),
            entry('field_min', 'minimum', icons.chart, aggregateField),
            entry('field_avg', 'average', icons.chart, aggregateField),
            entry('field_sum', 'sum', icons.chart, aggregateField),
            entry('field_count', 'count', icons.chart, aggregateField),
          ],
        }),
      ],
    },
    {
      heading: 'copy_operations',
      entries: [
        entry('copy_field_name', 'copy_field_name_value', icons.copy, copyNodeName, { hint: `${MOD}C` }),
        ...favouriteEntries,
      ],
    },
  ],
};

/** The listing of a measurement's field or tag keys, as the server gives it. */
export const showKeys =
  (which: 'fields' | 'tags'): Action =>
  async ({ connectionId, names: { database, table }, host }) => {
    const items = await (which === 'fields' ? SchemaApi.fieldKeys : SchemaApi.tagKeys)(connectionId, database, table);
    host.showPanel({
      key: 'details',
      title: ta(which === 'fields' ? 'fields_title' : 'tags_title'),
      subtitle: `${database} / ${table}`,
      value: items,
    });
  };

export const fieldGroupTable: NodeKindTable = {
  kind: 'field-group',
  matches: (type) => type === 'field_group',
  groups: [
    {
      heading: 'field_group_operations',
      entries: [
        entry('refresh_fields', 'refresh', icons.refresh, refreshHere),
        entry('show_all_fields', 'show_all_fields', icons.list, showKeys('fields')),
      ],
    },
  ],
};
