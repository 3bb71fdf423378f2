// The query builder's form as one statement in the connection's language. Every name and value
// goes through the dialect's quoting helper; a part of the form that the language cannot express
// (a bad interval, a number box holding text) is left out rather than written broken.
import {
  likeToRegexLiteral,
  quoteFluxString,
  quoteInfluxName,
  quoteInfluxString,
  quoteIotdbNode,
  quoteIotdbPath,
  quoteIotdbString,
  quoteSqlIdentifier,
  quoteSqlString,
} from '@core';

export type BuilderDialect = 'influxql' | 'flux' | 'sql' | 'iotdb-sql';

export const OPERATORS = ['=', '!=', '>', '<', '>=', '<=', 'LIKE', 'IN'] as const;
export type Operator = (typeof OPERATORS)[number];

export const AGGREGATES = ['MEAN', 'MAX', 'MIN', 'COUNT', 'SUM', 'FIRST', 'LAST', 'MEDIAN', 'STDDEV'] as const;
export type Aggregate = (typeof AGGREGATES)[number];

/** The preset ranges, as their InfluxQL text; "custom" takes the two bounds of the form. */
export const TIME_RANGES = [
  'now() - 1h',
  'now() - 6h',
  'now() - 12h',
  'now() - 24h',
  'now() - 7d',
  'now() - 30d',
  'custom',
] as const;

export interface BuilderCondition {
  id: string;
  field: string;
  operator: Operator;
  value: string;
  logicalOperator: 'AND' | 'OR';
}

export interface BuilderField {
  name: string;
  type?: string;
}

export interface BuilderSchema {
  fields: BuilderField[];
  tags: string[];
}

export interface BuilderState {
  /** The bucket for Flux, the database otherwise (InfluxQL and IoTDB do not name it in the text). */
  database: string;
  /** Measurement, table or IoTDB device path. */
  table: string;
  selectedFields: string[];
  selectedTags: string[];
  conditions: BuilderCondition[];
  timeRange: string;
  customStart: Date | null;
  customEnd: Date | null;
  aggregate: Aggregate | 'none';
  groupByTags: string[];
  timeInterval: string;
  orderField: string;
  orderDirection: 'ASC' | 'DESC';
  limit: string;
}

export function defaultBuilderState(database = '', table = ''): BuilderState {
  return {
    database,
    table,
    selectedFields: [],
    selectedTags: [],
    conditions: [],
    timeRange: 'now() - 1h',
    customStart: null,
    customEnd: null,
    aggregate: 'none',
    groupByTags: [],
    timeInterval: '',
    orderField: 'time',
    orderDirection: 'DESC',
    limit: '100',
  };
}

/** The form for another table: what names the old table's columns goes, the time range and limit stay. */
export function tableChosen(current: BuilderState, database: string, table: string): BuilderState {
  const { timeRange, customStart, customEnd, limit, orderDirection } = current;
  return { ...defaultBuilderState(database, table), timeRange, customStart, customEnd, limit, orderDirection };
}

let conditionCount = 0;
/** A new condition row; ids stay unique even when two rows are added in the same millisecond. */
export function newCondition(): BuilderCondition {
  conditionCount += 1;
  return { id: `${Date.now()}-${conditionCount}`, field: '', operator: '=', value: '', logicalOperator: 'AND' };
}

/** The aggregates a language has (IoTDB has no built-in median). */
export function aggregatesOf(dialect: BuilderDialect): readonly Aggregate[] {
  return dialect === 'iotdb-sql' ? AGGREGATES.filter((name) => name !== 'MEDIAN') : AGGREGATES;
}

/** What ORDER BY may name: InfluxQL, Flux and IoTDB order by time only; SQL also by a plain field. */
export function orderFieldsOf(dialect: BuilderDialect, state: Pick<BuilderState, 'aggregate' | 'selectedFields'>) {
  if (dialect !== 'sql' || state.aggregate !== 'none') return ['time'];
  return ['time', ...state.selectedFields];
}

const INTERVAL = /^(\d+)(ns|us|µs|ms|s|m|h|d|w)$/;
const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;
const RELATIVE = /^now\(\) - (\d+)([hd])$/;

/** A GROUP BY interval such as "5m"; null when it is empty or no duration. */
export function validInterval(text: string): { amount: number; unit: string } | null {
  const match = INTERVAL.exec(text.trim());
  if (!match || Number(match[1]) <= 0) return null;
  return { amount: Number(match[1]), unit: match[2] === 'µs' ? 'us' : match[2]! };
}

export function validLimit(text: string): number | null {
  const value = text.trim();
  return /^\d+$/.test(value) && Number(value) > 0 ? Number(value) : null;
}

type ColumnKind = 'tag' | 'number' | 'boolean' | 'string' | 'unknown';

function kindOf(name: string, schema: BuilderSchema): ColumnKind {
  if (schema.tags.includes(name)) return 'tag';
  const type = (schema.fields.find((field) => field.name === name)?.type ?? '').toLowerCase();
  if (/float|double|int|unsigned|long|numeric|decimal/.test(type)) return 'number';
  if (/bool/.test(type)) return 'boolean';
  if (/string|text/.test(type)) return 'string';
  return 'unknown';
}

type Bounds = { relative: { amount: number; unit: 'h' | 'd' } } | { start: Date; end: Date } | null;

function boundsOf(state: BuilderState): Bounds {
  if (state.timeRange === 'custom') {
    const { customStart: start, customEnd: end } = state;
    if (!start || !end || Number.isNaN(start.getTime()) || Number.isNaN(end.getTime())) return null;
    return { start, end };
  }
  const match = RELATIVE.exec(state.timeRange);
  return match ? { relative: { amount: Number(match[1]), unit: match[2] as 'h' | 'd' } } : null;
}

/** One value as a literal of the column's kind; null when the value cannot be one. */
type Literal = { kind: 'string' | 'number' | 'boolean'; text: string } | null;

function literalOf(value: string, kind: ColumnKind): Literal {
  if (kind === 'tag' || kind === 'string') return { kind: 'string', text: value };
  if (kind === 'number') return NUMBER.test(value) ? { kind: 'number', text: value } : null;
  if (kind === 'boolean') return /^(true|false)$/i.test(value) ? { kind: 'boolean', text: value.toLowerCase() } : null;
  if (NUMBER.test(value)) return { kind: 'number', text: value };
  return { kind: 'string', text: value };
}

function inValues(value: string): string[] {
  return value
    .split(',')
    .map((part) => part.trim())
    .filter(Boolean);
}

/** The conditions that can be written: field, operator and value present and of the right kind. */
export function conditionIsComplete(condition: BuilderCondition, schema: BuilderSchema): boolean {
  if (!condition.field || condition.value.trim() === '') return false;
  const kind = kindOf(condition.field, schema);
  if (condition.operator === 'LIKE') return kind === 'tag' || kind === 'string' || kind === 'unknown';
  const values = condition.operator === 'IN' ? inValues(condition.value) : [condition.value.trim()];
  return values.length > 0 && values.every((value) => literalOf(value, kind) !== null);
}

/** Joins the written conditions with their AND/OR; the first one's operator is not used. */
function joinConditions(parts: { text: string; logical: 'AND' | 'OR' }[], and: string, or: string): string {
  return parts
    .map((part, index) => (index === 0 ? part.text : `${part.logical === 'OR' ? or : and} ${part.text}`))
    .join(' ');
}

/** WHERE: the time condition and, when both are there, the user's conditions in parentheses. */
function whereClause(time: string, conditions: string, count: number): string {
  const own = time && count > 1 ? `(${conditions})` : conditions;
  const parts = [time, own].filter(Boolean);
  return parts.length > 0 ? ` WHERE ${parts.join(' AND ')}` : '';
}

// ---------------------------------------------------------------- InfluxQL

function influxLiteral(literal: NonNullable<Literal>): string {
  return literal.kind === 'string' ? quoteInfluxString(literal.text) : literal.text;
}

function influxCondition(condition: BuilderCondition, schema: BuilderSchema): string {
  const kind = kindOf(condition.field, schema);
  const name = quoteInfluxName(condition.field);
  // InfluxQL has neither LIKE nor IN: a regex match and an OR chain say the same.
  if (condition.operator === 'LIKE') return `${name} =~ ${likeToRegexLiteral(condition.value.trim())}`;
  if (condition.operator === 'IN') {
    const values = inValues(condition.value).map((value) => `${name} = ${influxLiteral(literalOf(value, kind)!)}`);
    return values.length === 1 ? values[0]! : `(${values.join(' OR ')})`;
  }
  return `${name} ${condition.operator} ${influxLiteral(literalOf(condition.value.trim(), kind)!)}`;
}

function influxqlStatement(state: BuilderState, schema: BuilderSchema): string {
  const aggregate = state.aggregate === 'none' ? null : state.aggregate;
  const items = aggregate
    ? state.selectedFields.length > 0
      ? state.selectedFields.map(
          (field) =>
            `${aggregate}(${quoteInfluxName(field)}) AS ${quoteInfluxName(`${field}_${aggregate.toLowerCase()}`)}`,
        )
      : [`${aggregate}(*)`]
    : state.selectedFields.map(quoteInfluxName);
  // Beside an aggregate a tag cannot be selected; grouping by it shows it instead.
  const groupTags = [...state.groupByTags];
  if (aggregate) {
    for (const tag of state.selectedTags) if (!groupTags.includes(tag)) groupTags.push(tag);
  } else {
    items.push(...state.selectedTags.map(quoteInfluxName));
  }
  let text = `SELECT ${items.length > 0 ? items.join(', ') : '*'} FROM ${quoteInfluxName(state.table)}`;

  const bounds = boundsOf(state);
  const time = !bounds
    ? ''
    : 'relative' in bounds
      ? `time > ${state.timeRange}`
      : `time >= ${quoteInfluxString(bounds.start.toISOString())} AND time <= ${quoteInfluxString(bounds.end.toISOString())}`;
  const written = state.conditions.filter((condition) => conditionIsComplete(condition, schema));
  const conditions = joinConditions(
    written.map((condition) => ({ text: influxCondition(condition, schema), logical: condition.logicalOperator })),
    'AND',
    'OR',
  );
  text += whereClause(time, conditions, written.length);

  const interval = validInterval(state.timeInterval);
  const groups = [
    // time() needs an aggregate in InfluxQL.
    ...(interval && aggregate ? [`time(${interval.amount}${interval.unit})`] : []),
    ...groupTags.map(quoteInfluxName),
  ];
  if (groups.length > 0) text += ` GROUP BY ${groups.join(', ')}`;
  if (state.orderField) text += ` ORDER BY time ${state.orderDirection}`;
  const limit = validLimit(state.limit);
  if (limit) text += ` LIMIT ${limit}`;
  return text;
}

// ---------------------------------------------------------------- Flux

function fluxNumber(text: string): string {
  if (/[eE]/.test(text)) return `float(v: ${quoteFluxString(text)})`;
  const plain = text.replace(/^\+/, '');
  return plain.includes('.') ? plain.replace(/\.$/, '.0').replace(/^(-?)\./, '$10.') : `${plain}.0`;
}

function fluxCondition(condition: BuilderCondition, schema: BuilderSchema): string {
  const kind = kindOf(condition.field, schema);
  const tag = kind === 'tag';
  const operator = condition.operator === '=' ? '==' : condition.operator;
  // A field's points are rows of _value under its _field name.
  const compare = (literal: NonNullable<Literal>, op: string): string => {
    if (tag) return `r[${quoteFluxString(condition.field)}] ${op} ${quoteFluxString(literal.text)}`;
    if (literal.kind === 'number') return `float(v: r._value) ${op} ${fluxNumber(literal.text)}`;
    if (literal.kind === 'boolean') return `r._value ${op} ${literal.text}`;
    return `r._value ${op} ${quoteFluxString(literal.text)}`;
  };
  let test: string;
  if (condition.operator === 'LIKE') {
    const subject = tag ? `r[${quoteFluxString(condition.field)}]` : 'r._value';
    test = `${subject} =~ ${likeToRegexLiteral(condition.value.trim())}`;
  } else if (condition.operator === 'IN') {
    const values = inValues(condition.value).map((value) => compare(literalOf(value, kind)!, '=='));
    test = values.length === 1 ? values[0]! : `(${values.join(' or ')})`;
  } else test = compare(literalOf(condition.value.trim(), kind)!, operator);
  return tag ? test : `(r._field == ${quoteFluxString(condition.field)} and ${test})`;
}

function fluxTime(date: Date): string {
  return date.toISOString();
}

function fluxStatement(state: BuilderState, schema: BuilderSchema): string {
  const lines = [`from(bucket: ${quoteFluxString(state.database)})`];
  const bounds = boundsOf(state);
  // Flux reads nothing without a range; no bounds means all of it.
  lines.push(
    !bounds
      ? '|> range(start: 0)'
      : 'relative' in bounds
        ? `|> range(start: -${bounds.relative.amount}${bounds.relative.unit})`
        : `|> range(start: ${fluxTime(bounds.start)}, stop: ${fluxTime(bounds.end)})`,
  );
  lines.push(`|> filter(fn: (r) => r._measurement == ${quoteFluxString(state.table)})`);
  if (state.selectedFields.length > 0)
    lines.push(
      `|> filter(fn: (r) => ${state.selectedFields.map((field) => `r._field == ${quoteFluxString(field)}`).join(' or ')})`,
    );
  const written = state.conditions.filter((condition) => conditionIsComplete(condition, schema));
  if (written.length > 0)
    lines.push(
      `|> filter(fn: (r) => ${joinConditions(
        written.map((condition) => ({ text: fluxCondition(condition, schema), logical: condition.logicalOperator })),
        'and',
        'or',
      )})`,
    );
  const aggregate = state.aggregate === 'none' ? null : state.aggregate.toLowerCase();
  if (state.groupByTags.length > 0)
    lines.push(`|> group(columns: [${[...state.groupByTags, '_field'].map(quoteFluxString).join(', ')}])`);
  const interval = validInterval(state.timeInterval);
  if (aggregate && interval)
    lines.push(`|> aggregateWindow(every: ${interval.amount}${interval.unit}, fn: ${aggregate}, createEmpty: false)`);
  else if (aggregate) lines.push(`|> ${aggregate}()`);
  if (state.selectedTags.length > 0) {
    const columns = ['_time', '_start', '_stop', '_measurement', '_field', '_value', ...state.selectedTags];
    lines.push(`|> keep(columns: [${columns.map(quoteFluxString).join(', ')}])`);
  }
  // A plain aggregate leaves no _time to sort by.
  if (state.orderField && (!aggregate || interval))
    lines.push(`|> sort(columns: ["_time"], desc: ${state.orderDirection === 'DESC'})`);
  const limit = validLimit(state.limit);
  if (limit) lines.push(`|> limit(n: ${limit})`);
  return lines.join('\n  ');
}

// ---------------------------------------------------------------- SQL (InfluxDB 3.x)

const SQL_AGGREGATES: Record<Aggregate, string> = {
  MEAN: 'avg',
  MAX: 'max',
  MIN: 'min',
  COUNT: 'count',
  SUM: 'sum',
  FIRST: 'first_value',
  LAST: 'last_value',
  MEDIAN: 'median',
  STDDEV: 'stddev',
};
const SQL_UNITS: Record<string, string> = {
  ns: 'nanoseconds',
  us: 'microseconds',
  ms: 'milliseconds',
  s: 'seconds',
  m: 'minutes',
  h: 'hours',
  d: 'days',
  w: 'weeks',
};
const NUMERIC_ONLY: readonly Aggregate[] = ['MEAN', 'SUM', 'MEDIAN', 'STDDEV'];

function sqlLiteral(literal: NonNullable<Literal>): string {
  return literal.kind === 'string' ? quoteSqlString(literal.text) : literal.text;
}

function sqlCondition(condition: BuilderCondition, schema: BuilderSchema): string {
  const kind = kindOf(condition.field, schema);
  const name = quoteSqlIdentifier(condition.field);
  if (condition.operator === 'LIKE') return `${name} LIKE ${quoteSqlString(condition.value.trim())}`;
  if (condition.operator === 'IN')
    return `${name} IN (${inValues(condition.value)
      .map((value) => sqlLiteral(literalOf(value, kind)!))
      .join(', ')})`;
  return `${name} ${condition.operator} ${sqlLiteral(literalOf(condition.value.trim(), kind)!)}`;
}

function sqlStatement(state: BuilderState, schema: BuilderSchema): string {
  const chosen = state.aggregate === 'none' ? null : state.aggregate;
  const interval = validInterval(state.timeInterval);
  const bin = interval ? `date_bin(INTERVAL '${interval.amount} ${SQL_UNITS[interval.unit]}', time)` : null;
  const calls: string[] = [];
  if (chosen) {
    const fn = SQL_AGGREGATES[chosen];
    // Without chosen fields the aggregate runs over every field it can take.
    const fields =
      state.selectedFields.length > 0
        ? state.selectedFields
        : schema.fields
            .filter((field) => !NUMERIC_ONLY.includes(chosen) || kindOf(field.name, schema) === 'number')
            .map((field) => field.name);
    for (const field of fields) {
      const column = quoteSqlIdentifier(field);
      const args = chosen === 'FIRST' || chosen === 'LAST' ? `${column} ORDER BY time` : column;
      calls.push(`${fn}(${args}) AS ${quoteSqlIdentifier(`${field}_${chosen.toLowerCase()}`)}`);
    }
    if (calls.length === 0 && chosen === 'COUNT') calls.push('count(*)');
  }
  // An aggregate with nothing to run over is no aggregate.
  const aggregated = calls.length > 0;
  const items: string[] = [];
  const groups: string[] = [];
  if (aggregated) {
    if (bin) {
      items.push(`${bin} AS time`);
      groups.push(bin);
    }
    // Every plain column beside an aggregate must be grouped.
    const tags = [...state.groupByTags];
    for (const tag of state.selectedTags) if (!tags.includes(tag)) tags.push(tag);
    items.push(...tags.map(quoteSqlIdentifier), ...calls);
    groups.push(...tags.map(quoteSqlIdentifier));
  } else {
    items.push(...state.selectedFields.map(quoteSqlIdentifier), ...state.selectedTags.map(quoteSqlIdentifier));
  }
  let text = `SELECT ${items.length > 0 ? items.join(', ') : '*'} FROM ${quoteSqlIdentifier(state.table)}`;

  const bounds = boundsOf(state);
  const time = !bounds
    ? ''
    : 'relative' in bounds
      ? `time > now() - INTERVAL '${bounds.relative.amount} ${bounds.relative.unit === 'h' ? 'hours' : 'days'}'`
      : `time >= TIMESTAMP ${quoteSqlString(bounds.start.toISOString())} AND time <= TIMESTAMP ${quoteSqlString(bounds.end.toISOString())}`;
  const written = state.conditions.filter((condition) => conditionIsComplete(condition, schema));
  const conditions = joinConditions(
    written.map((condition) => ({ text: sqlCondition(condition, schema), logical: condition.logicalOperator })),
    'AND',
    'OR',
  );
  text += whereClause(time, conditions, written.length);
  if (aggregated && groups.length > 0) text += ` GROUP BY ${groups.join(', ')}`;
  // Beside an aggregate only the time bucket can be ordered by.
  const order = orderFieldsOf('sql', state).includes(state.orderField) ? state.orderField : state.orderField && 'time';
  if (order && (!aggregated || (bin && order === 'time'))) {
    const column = order === 'time' ? 'time' : quoteSqlIdentifier(order);
    text += ` ORDER BY ${column} ${state.orderDirection}`;
  }
  const limit = validLimit(state.limit);
  if (limit) text += ` LIMIT ${limit}`;
  return text;
}

// ---------------------------------------------------------------- IoTDB

const IOTDB_AGGREGATES: Record<Aggregate, string> = {
  MEAN: 'AVG',
  MAX: 'MAX_VALUE',
  MIN: 'MIN_VALUE',
  COUNT: 'COUNT',
  SUM: 'SUM',
  FIRST: 'FIRST_VALUE',
  LAST: 'LAST_VALUE',
  MEDIAN: 'MEDIAN',
  STDDEV: 'STDDEV',
};

function iotdbLiteral(literal: NonNullable<Literal>): string {
  return literal.kind === 'string' ? quoteIotdbString(literal.text) : literal.text;
}

function iotdbCondition(condition: BuilderCondition, schema: BuilderSchema): string {
  const kind = kindOf(condition.field, schema);
  const name = quoteIotdbNode(condition.field);
  if (condition.operator === 'LIKE') return `${name} LIKE ${quoteIotdbString(condition.value.trim())}`;
  if (condition.operator === 'IN')
    return `${name} IN (${inValues(condition.value)
      .map((value) => iotdbLiteral(literalOf(value, kind)!))
      .join(', ')})`;
  return `${name} ${condition.operator} ${iotdbLiteral(literalOf(condition.value.trim(), kind)!)}`;
}

function iotdbStatement(state: BuilderState, schema: BuilderSchema): string {
  const aggregate = state.aggregate === 'none' || state.aggregate === 'MEDIAN' ? null : state.aggregate;
  const items = aggregate
    ? state.selectedFields.length > 0
      ? state.selectedFields.map(
          (field) =>
            `${IOTDB_AGGREGATES[aggregate]}(${quoteIotdbNode(field)}) AS ${quoteIotdbNode(`${field}_${aggregate.toLowerCase()}`)}`,
        )
      : [`${IOTDB_AGGREGATES[aggregate]}(*)`]
    : state.selectedFields.map(quoteIotdbNode);
  let text = `SELECT ${items.length > 0 ? items.join(', ') : '*'} FROM ${quoteIotdbPath(state.table)}`;

  const bounds = boundsOf(state);
  const start = !bounds
    ? null
    : 'relative' in bounds
      ? `now() - ${bounds.relative.amount}${bounds.relative.unit}`
      : String(bounds.start.getTime());
  const end = !bounds ? null : 'relative' in bounds ? 'now()' : String(bounds.end.getTime());
  const time = !bounds ? '' : 'relative' in bounds ? `time > ${start}` : `time >= ${start} AND time <= ${end}`;
  const written = state.conditions.filter((condition) => conditionIsComplete(condition, schema));
  const conditions = joinConditions(
    written.map((condition) => ({ text: iotdbCondition(condition, schema), logical: condition.logicalOperator })),
    'AND',
    'OR',
  );
  text += whereClause(time, conditions, written.length);
  const interval = validInterval(state.timeInterval);
  // IoTDB's time windows need the range they split.
  const windows = aggregate && interval && start && end;
  if (windows) text += ` GROUP BY ([${start}, ${end}), ${interval.amount}${interval.unit})`;
  if (state.orderField && (!aggregate || windows)) text += ` ORDER BY TIME ${state.orderDirection}`;
  const limit = validLimit(state.limit);
  if (limit) text += ` LIMIT ${limit}`;
  return text;
}

/** The statement of the form, in the connection's language. */
export function buildStatement(dialect: BuilderDialect, state: BuilderState, schema: BuilderSchema): string {
  if (!state.table) return '';
  switch (dialect) {
    case 'flux':
      return fluxStatement(state, schema);
    case 'sql':
      return sqlStatement(state, schema);
    case 'iotdb-sql':
      return iotdbStatement(state, schema);
    default:
      return influxqlStatement(state, schema);
  }
}
