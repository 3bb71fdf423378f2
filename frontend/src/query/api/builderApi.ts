// What the query builder reads of a server: the measurements (tables, devices) of a database and
// the fields and tags of one of them, through the schema commands.
import { invoke } from '@core';

import type { BuilderDialect, BuilderSchema } from '../builder/statement';
import { namesOf } from '../utils/completion';

function unique(names: string[]): string[] {
  return [...new Set(names)];
}

type SchemaAnswer = {
  fields?: Array<{ name?: string; type?: string; field_type?: string }>;
  tags?: Array<{ name?: string } | string>;
};

async function fromKeys(connectionId: string, database: string, measurement: string): Promise<BuilderSchema> {
  const [fields, tags] = await Promise.all([
    invoke('get_field_keys', { connectionId, database, measurement }),
    invoke('get_tag_keys', { connectionId, database, measurement }),
  ]);
  return {
    fields: unique(namesOf(fields, ['fieldKey', 'field_key'])).map((name) => ({ name })),
    tags: unique(namesOf(tags, ['tagKey', 'tag_key'])),
  };
}

/**
 * The fields (with their types where the server tells them) and tags of one measurement. The
 * table-schema command answers types on 1.x; where it fails or knows nothing (2.x refuses its
 * arguments) the field and tag key listings answer instead.
 */
export async function loadBuilderSchema(
  dialect: BuilderDialect,
  connectionId: string,
  database: string,
  table: string,
): Promise<BuilderSchema> {
  if (dialect === 'iotdb-sql') {
    const names = await invoke('get_iotdb_timeseries', { connectionId, storageGroup: database, device: table });
    return { fields: unique(namesOf(names)).map((name) => ({ name })), tags: [] };
  }
  if (dialect !== 'flux') {
    try {
      const answer = (await invoke('get_table_schema', { connectionId, database, measurement: table })) as SchemaAnswer;
      const fields = (answer?.fields ?? [])
        .filter((field) => typeof field.name === 'string' && field.name !== '')
        .map((field) => {
          const type = field.type ?? field.field_type;
          return { name: field.name as string, ...(type ? { type: String(type) } : {}) };
        });
      const tags = namesOf(answer?.tags ?? []);
      if (fields.length > 0 || tags.length > 0) return { fields, tags: unique(tags) };
    } catch {
      // The key listings below answer for servers whose schema command does not.
    }
  }
  return fromKeys(connectionId, database, table);
}

/** The measurements, tables or devices of a database, for the builder's picker. */
export async function loadBuilderTables(dialect: BuilderDialect, connectionId: string, database: string) {
  if (dialect === 'iotdb-sql')
    return unique(namesOf(await invoke('get_iotdb_devices', { connectionId, storageGroup: database })));
  return unique(namesOf(await invoke('get_measurements', { connectionId, database })));
}
