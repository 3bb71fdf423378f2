// An InfluxDB tag, and the group of a measurement's tags.
import { quoteInfluxName } from '@core';
import { notify } from '@connections';

import { SchemaApi } from '../api/schemaApi';
import { showKeys } from './field';
import { copyNodeName, copyText, entry, favouriteEntries, icons, MOD, refreshHere, ta } from './shared';
import type { Action, ActionContext, NodeKindTable } from './types';

const tagOf = ({ node }: ActionContext) => node.metadata.tag ?? node.name;

const queryTag: Action = (context) => {
  const { node, connectionId, names, host } = context;
  const tag = quoteInfluxName(tagOf(context));
  host.runStatement(
    `SELECT * FROM ${quoteInfluxName(names.table)} WHERE ${tag} != '' AND time > now() - 1h LIMIT 1000`,
    names.database,
    connectionId,
  );
  notify.info(ta('querying_tag', { tag: node.name }));
};

const tagValues: Action = async (context) => {
  const { connectionId, names, host } = context;
  const tag = tagOf(context);
  const values = await SchemaApi.tagValues(connectionId, names.database, names.table, tag);
  host.showPanel({
    key: 'tagValues',
    database: names.database,
    table: names.table,
    tag,
    values: (values ?? []).map(String),
  });
};

const filterQuery: Action = (context) => {
  const { connectionId, names, host } = context;
  const tag = quoteInfluxName(tagOf(context));
  const statement = `SELECT * FROM ${quoteInfluxName(names.table)} WHERE ${tag} = '<value>' AND time > now() - 1h LIMIT 1000`;
  if (host.openStatement) {
    host.openStatement(statement, names.database, connectionId);
    notify.info(ta('filter_generated'));
  } else copyText(statement, ta('copied_statement'));
};

export const tagTable: NodeKindTable = {
  kind: 'tag',
  matches: (type) => type === 'tag',
  groups: [
    {
      heading: 'tag_operations',
      entries: [
        entry('query_tag', 'query_data', icons.search, queryTag),
        entry('tag_values', 'show_tag_values', icons.list, tagValues),
      ],
    },
    {
      heading: 'query_generation',
      entries: [entry('generate_filter_query', 'generate_filter_query', icons.code, filterQuery)],
    },
    {
      heading: 'copy_operations',
      entries: [
        entry('copy_tag_name', 'copy_tag_name', icons.copy, copyNodeName, { hint: `${MOD}C` }),
        ...favouriteEntries,
      ],
    },
  ],
};

export const tagGroupTable: NodeKindTable = {
  kind: 'tag-group',
  matches: (type) => type === 'tag_group',
  groups: [
    {
      heading: 'tag_group_operations',
      entries: [
        entry('refresh_tags', 'refresh', icons.refresh, refreshHere),
        entry('show_all_tags', 'show_all_tags', icons.list, showKeys('tags')),
      ],
    },
  ],
};
