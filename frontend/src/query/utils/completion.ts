// Completion for the query editor: each dialect's own words, and the names of the current
// database (measurements, fields, tags, buckets) from a schema cache. Both are plain functions
// over the text before the cursor; the editor adapts them to its completion interface.
import { logger, quoteInfluxIdentifier, type CommandArgs } from '@core';
import {
  FLUX_AGGREGATES,
  FLUX_CONSTANTS,
  FLUX_KEYWORDS,
  FLUX_OTHER,
  FLUX_SELECTORS,
  FLUX_SOURCES,
  FLUX_TRANSFORMATIONS,
  FLUX_TYPES,
  INFLUXQL_CONSTANTS,
  INFLUXQL_FUNCTIONS,
  INFLUXQL_KEYWORDS,
  INFLUXQL_TYPES,
  IOTDB_COMPRESSORS,
  IOTDB_DATA_TYPES,
  IOTDB_ENCODINGS,
  IOTDB_FUNCTIONS,
  IOTDB_KEYWORDS,
  PROMQL_AGGREGATIONS,
  PROMQL_FUNCTIONS,
  PROMQL_KEYWORDS,
  SCHEMA_KEYWORDS,
  isDialect,
  type Dialect,
} from './dialects';
import { clauseBefore, tableNamedIn, type ClauseBefore } from './statementReaders';

export { tableNamedIn } from './statementReaders';

export type CompletionKind = 'db-table' | 'db-field' | 'db-tag' | 'keyword' | 'function' | 'type' | 'constant';

export interface CompletionItem {
  label: string;
  type: CompletionKind;
  boost?: number;
  apply?: string;
  detail?: string;
}

export interface CompletionAnswer {
  from: number;
  options: CompletionItem[];
  validFor?: RegExp;
}

export interface CompletionRequest {
  /** The document text from its start (or a recent part of it) up to the cursor. */
  textBefore: string;
  /** The cursor's offset in the document. */
  pos: number;
  /** The user asked for completion (Ctrl-Space) rather than typing. */
  explicit: boolean;
}

// The context tests look this far back; a long document must not slow every keystroke.
const CONTEXT_WINDOW = 2000;

function wordBefore(text: string, pattern: RegExp): string {
  const match = pattern.exec(text);
  return match ? match[0] : '';
}

function items(names: readonly string[], type: CompletionKind, boost?: number, withParens = false): CompletionItem[] {
  return names.map((label) => {
    const item: CompletionItem = { label, type };
    if (boost !== undefined) item.boost = boost;
    if (withParens) item.apply = `${label}()`;
    return item;
  });
}

const DIALECT_OPTIONS: Partial<Record<Dialect, { word: RegExp; options: CompletionItem[] }>> = {
  influxql: {
    word: /\w*$/,
    options: [
      ...items(INFLUXQL_KEYWORDS, 'keyword', 2),
      ...items(INFLUXQL_FUNCTIONS, 'function', 1, true),
      ...items(INFLUXQL_TYPES, 'type'),
      ...items(INFLUXQL_CONSTANTS, 'constant'),
    ],
  },
  flux: {
    word: /\w*$/,
    options: [
      ...items(FLUX_KEYWORDS, 'keyword', 2),
      ...items(FLUX_SOURCES, 'function', 4, true),
      ...items(FLUX_TRANSFORMATIONS, 'function', 3, true),
      ...items(FLUX_AGGREGATES, 'function', 3, true),
      ...items(FLUX_SELECTORS, 'function', 2, true),
      ...items(FLUX_OTHER, 'function', 1),
      ...items(FLUX_TYPES, 'type'),
      ...items(FLUX_CONSTANTS, 'constant'),
    ],
  },
  'iotdb-sql': {
    word: /[\w.]*$/,
    options: [
      ...items(IOTDB_KEYWORDS, 'keyword', 2),
      ...items(IOTDB_FUNCTIONS, 'function', 1, true),
      ...items([...IOTDB_DATA_TYPES, ...IOTDB_ENCODINGS, ...IOTDB_COMPRESSORS], 'type'),
    ],
  },
  promql: {
    word: /[\w:]*$/,
    options: [
      ...items(PROMQL_KEYWORDS, 'keyword', 2),
      ...items(PROMQL_AGGREGATIONS, 'function', 3, true),
      ...items(PROMQL_FUNCTIONS, 'function', 1, true),
    ],
  },
};

/** The dialect's own words of one kind (the highlighter's classes), empty for a dialect without a source. */
export function dialectWords(dialect: Dialect, kind: CompletionKind): string[] {
  return (DIALECT_OPTIONS[dialect]?.options ?? []).filter((item) => item.type === kind).map((item) => item.label);
}

/** Whether a dialect has a word source of its own ("sql" relies on the schema list alone). */
export function hasDialectSource(dialect: string): boolean {
  return isDialect(dialect) && DIALECT_OPTIONS[dialect] !== undefined;
}

/** The dialect's own words; the editor filters and ranks them by what was typed. */
export function dialectCompletions(dialect: string, request: CompletionRequest): CompletionAnswer | null {
  if (!isDialect(dialect)) return null;
  const source = DIALECT_OPTIONS[dialect];
  if (!source) return null;
  const word = wordBefore(request.textBefore.slice(-CONTEXT_WINDOW), source.word);
  if (word === '' && !request.explicit) return null;
  return { from: request.pos - word.length, options: source.options };
}

/** The names the back end knows for a connection and database. */
export interface SchemaCache {
  databases: string[];
  tables: Map<string, string[]>;
  fields: Map<string, string[]>;
  tags: Map<string, string[]>;
  lastUpdate: number;
}

/** The schema commands completion reads. */
export type SchemaCommand =
  'get_databases' | 'get_measurements' | 'get_field_keys' | 'get_tag_keys' | 'get_query_suggestions';
export type InvokeCommand = (
  command: SchemaCommand,
  args: CommandArgs<SchemaCommand> & Record<string, unknown>,
) => Promise<unknown>;

export const SCHEMA_CACHE_LIFETIME_MS = 5 * 60 * 1000;
const TABLES_WITH_COLUMNS = 10;

/** Names out of a list answer: texts, or records that carry the name under one of a few keys. */
export function namesOf(answer: unknown, keys: readonly string[] = ['name']): string[] {
  if (!Array.isArray(answer)) return [];
  const names: string[] = [];
  for (const entry of answer) {
    let name = '';
    if (typeof entry === 'string') name = entry;
    else if (entry && typeof entry === 'object') {
      const record = entry as Record<string, unknown>;
      const key = ['name', ...keys].find((candidate) => typeof record[candidate] === 'string');
      name = key ? String(record[key]) : String(entry);
    } else if (entry !== null && entry !== undefined) name = String(entry);
    if (name !== '') names.push(name);
  }
  return names;
}

function emptyCache(): SchemaCache {
  return { databases: [], tables: new Map(), fields: new Map(), tags: new Map(), lastUpdate: 0 };
}

/**
 * One provider for the whole page. A load is shared by the requests that arrive while it runs,
 * and a load that finishes after the context changed writes nothing.
 */
export class SchemaCompletionProvider {
  private cache: SchemaCache = emptyCache();
  private connectionId: string | null = null;
  private currentDatabase: string | null = null;
  private dialect: Dialect = 'sql';
  private generation = 0;
  private inFlight: Promise<void> | null = null;
  private readonly now: () => number;

  constructor(
    private readonly invoke: InvokeCommand,
    now?: () => number,
  ) {
    this.now = now ?? ((): number => Date.now());
  }

  setContext(connectionId: string | null, database: string | null, dialect: string): void {
    const nextDialect: Dialect = isDialect(dialect) ? dialect : 'sql';
    if (connectionId === this.connectionId && database === this.currentDatabase && nextDialect === this.dialect) return;
    this.connectionId = connectionId;
    this.currentDatabase = database;
    this.dialect = nextDialect;
    this.clearCache();
  }

  clearCache(): void {
    this.cache = emptyCache();
    this.generation += 1;
    this.inFlight = null;
  }

  getCache(): Readonly<SchemaCache> {
    return this.cache;
  }

  loadSchema(): Promise<void> {
    const connectionId = this.connectionId;
    const database = this.currentDatabase;
    if (!connectionId) return Promise.resolve();
    if (this.cache.lastUpdate > 0 && this.now() - this.cache.lastUpdate < SCHEMA_CACHE_LIFETIME_MS) {
      return Promise.resolve();
    }
    if (this.inFlight) return this.inFlight;
    const generation = this.generation;
    const load = this.fetchSchema(connectionId, database)
      .then((cache) => {
        if (generation !== this.generation) return;
        this.cache = cache;
      })
      .catch((error: unknown) => {
        logger.error('Failed to load schema:', error);
      })
      .finally(() => {
        if (this.inFlight === load) this.inFlight = null;
      });
    this.inFlight = load;
    return load;
  }

  private async fetchSchema(connectionId: string, database: string | null): Promise<SchemaCache> {
    const cache = emptyCache();
    cache.databases = await this.invoke('get_databases', { connectionId })
      .then((answer) => namesOf(answer))
      .catch((error: unknown) => {
        logger.debug('Failed to fetch databases:', error);
        return [];
      });
    if (database) {
      const tables = await this.fetchTables(connectionId, database);
      cache.tables.set(database, tables);
      await Promise.all(
        tables.slice(0, TABLES_WITH_COLUMNS).map(async (table) => {
          const key = `${database}.${table}`;
          const [fields, tags] = await Promise.all([
            this.invoke('get_field_keys', { connectionId, database, measurement: table })
              .then((answer) => namesOf(answer, ['fieldKey', 'field_key']))
              .catch(() => []),
            this.invoke('get_tag_keys', { connectionId, database, measurement: table })
              .then((answer) => namesOf(answer, ['tagKey', 'tag_key']))
              .catch(() => []),
          ]);
          cache.fields.set(key, fields);
          cache.tags.set(key, tags);
        }),
      );
    }
    cache.lastUpdate = this.now();
    return cache;
  }

  private async fetchTables(connectionId: string, database: string): Promise<string[]> {
    const sources: [SchemaCommand, CommandArgs<SchemaCommand> & Record<string, unknown>][] = [
      ['get_measurements', { connectionId, database }],
      ['get_query_suggestions', { connectionId, database, partialQuery: '' }],
    ];
    for (const [command, args] of sources) {
      try {
        const names = namesOf(await this.invoke(command, args));
        if (names.length > 0) return names;
      } catch (error) {
        logger.debug(`${command} failed:`, error);
      }
    }
    return [];
  }

  private tablesOfDatabase(): string[] {
    return this.currentDatabase ? (this.cache.tables.get(this.currentDatabase) ?? []) : [];
  }

  private columnsOf(map: Map<string, string[]>, table: string | null): string[] | null {
    if (!table || !this.currentDatabase) return null;
    return map.get(`${this.currentDatabase}.${table}`) ?? null;
  }

  private allOf(map: Map<string, string[]>): string[] {
    const seen = new Set<string>();
    for (const names of map.values()) for (const name of names) seen.add(name);
    return [...seen];
  }

  /** Names for the text before the cursor, or null when there is nothing to offer. */
  async provideCompletions(request: CompletionRequest): Promise<CompletionAnswer | null> {
    const text = request.textBefore.slice(-CONTEXT_WINDOW);
    const context = clauseBefore(text, this.dialect);
    const word = context === 'bucket' ? wordBefore(text, /[\w.-]*$/) : wordBefore(text, /[\w.]*$/);
    // After a clause word the names are what comes next, so they are offered without typing.
    const afterClause = context !== 'other';
    if (word === '' && !request.explicit && !afterClause) return null;

    await this.loadSchema();
    const options = this.optionsFor(context, text);
    if (options.length === 0) return null;
    return { from: request.pos - word.length, options, validFor: /^[\w.]*$/ };
  }

  private optionsFor(context: ClauseBefore, text: string): CompletionItem[] {
    const influx = this.dialect === 'influxql';
    const quoteName = (name: string): string => (influx ? quoteInfluxIdentifier(name) : name);
    const named = (names: readonly string[], type: CompletionKind, boost: number, detail: string): CompletionItem[] =>
      names.map((label) => {
        const item: CompletionItem = { label, type, boost, detail };
        const apply = quoteName(label);
        if (apply !== label) item.apply = apply;
        return item;
      });
    const keywordBoost = context === 'other' || context === 'select' ? 15 : 0;
    const keywords = (SCHEMA_KEYWORDS[this.dialect] ?? SCHEMA_KEYWORDS.sql).map((label): CompletionItem => ({
      label,
      type: 'keyword',
      boost: keywordBoost,
      detail: 'keyword',
    }));
    const tableDetail = influx ? 'measurement' : 'table';
    const tables = named(this.tablesOfDatabase(), 'db-table', 10, tableDetail);
    const allFields = named(this.allOf(this.cache.fields), 'db-field', 5, 'field');
    const allTags = named(this.allOf(this.cache.tags), 'db-tag', 5, 'tag');

    switch (context) {
      case 'bucket': {
        const quoted = /"[\w.-]*$/.test(text);
        return this.cache.databases.map((label) => ({
          label,
          type: 'db-table' as const,
          boost: 10,
          detail: 'bucket',
          apply: quoted ? `${label}"` : JSON.stringify(label),
        }));
      }
      case 'from':
        return [...tables, ...keywords];
      case 'select':
        return [...allFields, ...keywords];
      case 'where': {
        const table = tableNamedIn(text, this.dialect);
        const fields = this.columnsOf(this.cache.fields, table);
        const tags = this.columnsOf(this.cache.tags, table);
        if (fields || tags) {
          return [
            ...named(fields ?? [], 'db-field', 8, 'field'),
            ...named(tags ?? [], 'db-tag', 8, 'tag'),
            ...keywords,
          ];
        }
        return [...allFields, ...allTags, ...keywords];
      }
      case 'group': {
        const tags = this.columnsOf(this.cache.tags, tableNamedIn(text, this.dialect));
        return [...(tags ? named(tags, 'db-tag', 8, 'tag') : allTags), ...keywords];
      }
      default:
        return [...keywords, ...tables, ...allFields, ...allTags];
    }
  }
}
