// The statement languages of a query tab and their word tables (highlighting and completion).

export type Dialect = 'influxql' | 'flux' | 'iotdb-sql' | 'sql' | 'promql';

export const DIALECTS: readonly Dialect[] = ['influxql', 'flux', 'iotdb-sql', 'sql', 'promql'];

export function isDialect(name: string): name is Dialect {
  return (DIALECTS as readonly string[]).includes(name);
}

/** What the dialect rule needs to know of a connection. */
export interface DialectConnection {
  dbType?: string;
  version?: string;
  defaultQueryLanguage?: string;
}

/** The statement language a connection speaks. */
export function dialectOfConnection(connection: DialectConnection | null | undefined): Dialect {
  if (!connection || !connection.version) return 'sql';
  const kind = connection.dbType ?? 'influxdb';
  const version = connection.version;
  if (kind === 'influxdb') {
    // The generation is the leading major number ("2.1.0" is 2.x, never 1.x).
    const major = /^\s*(?:influxdb[- ])?v?(\d+)/i.exec(version)?.[1];
    if (major === '2') return 'flux';
    if (major === '3') return 'sql';
    // A 1.x server with Flux on answers Flux too, when the connection is set to speak it.
    return connection.defaultQueryLanguage?.toLowerCase() === 'flux' ? 'flux' : 'influxql';
  }
  if (kind === 'iotdb') return 'iotdb-sql';
  if (kind === 'prometheus') return 'promql';
  return 'sql';
}

// prettier-ignore
export const INFLUXQL_KEYWORDS: readonly string[] = [
  'SELECT', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'LIMIT', 'OFFSET', 'SHOW', 'CREATE', 'DROP', 'DELETE',
  'INSERT', 'INTO', 'VALUES', 'DATABASES', 'MEASUREMENTS', 'SERIES', 'TAG', 'FIELD', 'KEYS', 'RETENTION', 'POLICY',
  'POLICIES', 'CONTINUOUS', 'QUERY', 'QUERIES', 'USER', 'USERS', 'GRANTS', 'REVOKE', 'GRANT', 'PRIVILEGES', 'AND',
  'OR', 'NOT', 'IN', 'LIKE', 'REGEXP', 'AS', 'FILL', 'NULL', 'NONE', 'LINEAR', 'PREVIOUS', 'NOW', 'ASC', 'DESC', 'ON',
  'WITH', 'REPLICATION', 'DURATION', 'SHARD', 'ALL', 'DEFAULT', 'ANY', 'SLIMIT', 'SOFFSET', 'TZ',
];

// prettier-ignore
const INFLUXQL_AGGREGATIONS = [
  'COUNT', 'DISTINCT', 'INTEGRAL', 'MEAN', 'MEDIAN', 'MODE', 'SPREAD', 'STDDEV', 'SUM', 'BOTTOM', 'FIRST', 'LAST',
  'MAX', 'MIN', 'PERCENTILE', 'SAMPLE', 'TOP',
];
// prettier-ignore
const INFLUXQL_SELECTORS = ['BOTTOM', 'FIRST', 'LAST', 'MAX', 'MIN', 'PERCENTILE', 'SAMPLE', 'TOP'];
// prettier-ignore
const INFLUXQL_TRANSFORMATIONS = [
  'CEILING', 'COS', 'CUMULATIVE_SUM', 'DERIVATIVE', 'DIFFERENCE', 'ELAPSED', 'EXP', 'FLOOR', 'HISTOGRAM', 'LN', 'LOG',
  'LOG2', 'LOG10', 'MOVING_AVERAGE', 'NON_NEGATIVE_DERIVATIVE', 'NON_NEGATIVE_DIFFERENCE', 'POW', 'ROUND', 'SIN',
  'SQRT', 'TAN', 'HOLT_WINTERS', 'CHANDE_MOMENTUM_OSCILLATOR', 'EXPONENTIAL_MOVING_AVERAGE',
  'DOUBLE_EXPONENTIAL_MOVING_AVERAGE', 'KAUFMANS_EFFICIENCY_RATIO', 'KAUFMANS_ADAPTIVE_MOVING_AVERAGE',
  'TRIPLE_EXPONENTIAL_MOVING_AVERAGE', 'TRIPLE_EXPONENTIAL_DERIVATIVE', 'RELATIVE_STRENGTH_INDEX',
];
/** Selectors are listed twice on purpose: they are aggregations and selectors both. */
export const INFLUXQL_FUNCTIONS: readonly string[] = [
  ...INFLUXQL_AGGREGATIONS,
  ...INFLUXQL_SELECTORS,
  ...INFLUXQL_TRANSFORMATIONS,
];
// prettier-ignore
export const INFLUXQL_TYPES: readonly string[] = ['INTEGER', 'FLOAT', 'STRING', 'BOOLEAN', 'TIMESTAMP'];
// prettier-ignore
export const INFLUXQL_CONSTANTS: readonly string[] = ['TRUE', 'FALSE', 'NULL', 'NOW'];

// prettier-ignore
export const FLUX_KEYWORDS: readonly string[] = [
  'import', 'option', 'builtin', 'testcase', 'return', 'package', 'if', 'then', 'else', 'and', 'or', 'not', 'exists',
  'in',
];
// prettier-ignore
export const FLUX_SOURCES: readonly string[] = [
  'from', 'buckets', 'bucket', 'database', 'databases', 'measurement', 'measurements', 'fieldKeys', 'tagKeys',
  'tagValues',
];
// prettier-ignore
export const FLUX_TRANSFORMATIONS: readonly string[] = [
  'filter', 'range', 'map', 'reduce', 'group', 'window', 'aggregateWindow', 'derivative', 'difference', 'distinct',
  'drop', 'duplicate', 'fill', 'first', 'last', 'limit', 'offset', 'pivot', 'rename', 'sample', 'set', 'shift', 'sort',
  'tail', 'timeShift', 'to', 'toBool', 'toFloat', 'toInt', 'toString', 'toTime', 'toUInt', 'unique', 'yield', 'keep',
];
// prettier-ignore
export const FLUX_AGGREGATES: readonly string[] = [
  'count', 'sum', 'mean', 'median', 'mode', 'min', 'max', 'quantile', 'stddev', 'spread', 'skew', 'covariance',
  'correlation', 'pearsonr', 'cumulativeSum', 'movingAverage', 'exponentialMovingAverage', 'doubleEMA', 'tripleEMA',
  'kaufmansER', 'kaufmansAMA', 'relativeStrengthIndex', 'chandeMomentumOscillator', 'holtWinters',
];
// prettier-ignore
export const FLUX_SELECTORS: readonly string[] = [
  'top', 'bottom', 'highestAverage', 'highestCurrent', 'highestMax', 'lowestAverage', 'lowestCurrent', 'lowestMin',
];
// prettier-ignore
export const FLUX_OTHER: readonly string[] = [
  'contains', 'die', 'getColumn', 'getRecord', 'length', 'now', 'today', 'experimental', 'testing', 'universe',
  'influxdb', 'sql', 'csv', 'json', 'http', 'socket', 'date', 'math', 'regexp', 'strings', 'types',
];
// prettier-ignore
export const FLUX_TYPES: readonly string[] = [
  'bool', 'int', 'uint', 'float', 'string', 'duration', 'time', 'bytes', 'regexp',
];
// prettier-ignore
export const FLUX_CONSTANTS: readonly string[] = ['true', 'false', 'null'];

// prettier-ignore
export const IOTDB_KEYWORDS: readonly string[] = [
  'SELECT', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'LIMIT', 'OFFSET', 'SHOW', 'CREATE', 'DROP', 'DELETE', 'INSERT',
  'INTO', 'VALUES', 'UPDATE', 'SET', 'TIMESERIES', 'STORAGE', 'GROUP', 'DEVICES', 'CHILD', 'PATHS', 'NODES',
  'DATABASE', 'DATABASES', 'SCHEMA', 'TEMPLATE', 'TEMPLATES', 'ALIGN', 'BY', 'DEVICE', 'TIME', 'FILL', 'PREVIOUS',
  'LINEAR', 'NULL', 'AND', 'OR', 'NOT', 'IN', 'LIKE', 'REGEXP', 'IS', 'AS', 'ASC', 'DESC', 'SLIMIT', 'SOFFSET',
  'DISABLE', 'ENABLE', 'WITH', 'DATATYPE', 'ENCODING', 'COMPRESSOR', 'TAGS', 'ATTRIBUTES', 'LEVEL', 'COUNT', 'NODES',
  'VERSION', 'TTL', 'LATEST', 'LAST', 'USING', 'ON', 'TO', 'OF', 'MERGE', 'UNSET', 'LOAD', 'REMOVE', 'START', 'STOP',
  'FLUSH', 'CLEAR', 'CACHE', 'SETTLE',
];
// prettier-ignore
export const IOTDB_FUNCTIONS: readonly string[] = [
  'COUNT', 'SUM', 'AVG', 'EXTREME', 'MAX_VALUE', 'MIN_VALUE', 'FIRST_VALUE', 'LAST_VALUE', 'MAX_TIME', 'MIN_TIME',
  'STDDEV', 'STDDEV_POP', 'STDDEV_SAMP', 'VARIANCE', 'VAR_POP', 'VAR_SAMP',
  'DIFF', 'DERIVATIVE', 'NON_NEGATIVE_DERIVATIVE', 'RATE', 'IRATE', 'STDDEV', 'VARIANCE', 'SPREAD', 'PERCENTILE',
  'MEDIAN', 'MODE', 'SKEWNESS', 'KURTOSIS',
  'TOP_K', 'BOTTOM_K', 'MAX_BY', 'MIN_BY',
  'CAST', 'ROUND', 'REPLACE', 'SUBSTRING', 'CONCAT', 'TRIM', 'UPPER', 'LOWER', 'LENGTH', 'STRCMP', 'STARTS_WITH',
  'ENDS_WITH', 'SIN', 'COS', 'TAN', 'ASIN', 'ACOS', 'ATAN', 'SINH', 'COSH', 'TANH', 'DEGREES', 'RADIANS', 'ABS',
  'SIGN', 'CEIL', 'FLOOR', 'EXP', 'LN', 'LOG10', 'SQRT', 'POW', 'MOD', 'E', 'PI',
  'NOW', 'CURRENT_TIMESTAMP', 'CURRENT_DATE', 'CURRENT_TIME', 'DATE_BIN', 'DATE_DIFF', 'DATE_FORMAT',
];
// prettier-ignore
export const IOTDB_DATA_TYPES: readonly string[] = [
  'BOOLEAN', 'INT32', 'INT64', 'FLOAT', 'DOUBLE', 'TEXT', 'STRING', 'TIMESTAMP',
];
// prettier-ignore
export const IOTDB_ENCODINGS: readonly string[] = ['PLAIN', 'RLE', 'TS_2DIFF', 'GORILLA', 'REGULAR', 'DICTIONARY'];
// prettier-ignore
export const IOTDB_COMPRESSORS: readonly string[] = ['UNCOMPRESSED', 'SNAPPY', 'GZIP', 'LZ4', 'ZSTD', 'LZMA2'];

// prettier-ignore
export const PROMQL_KEYWORDS: readonly string[] = [
  'and', 'or', 'unless', 'by', 'without', 'on', 'ignoring', 'group_left', 'group_right', 'bool', 'offset',
];
// prettier-ignore
export const PROMQL_AGGREGATIONS: readonly string[] = [
  'sum', 'min', 'max', 'avg', 'group', 'stddev', 'stdvar', 'count', 'count_values', 'bottomk', 'topk', 'quantile',
];
// prettier-ignore
export const PROMQL_FUNCTIONS: readonly string[] = [
  'abs', 'ceil', 'floor', 'round', 'exp', 'ln', 'log2', 'log10', 'sqrt', 'time', 'timestamp', 'minute', 'hour',
  'day_of_month', 'day_of_week', 'day_of_year', 'days_in_month', 'month', 'year', 'rate', 'irate', 'increase',
  'delta', 'idelta', 'deriv', 'predict_linear', 'avg_over_time', 'min_over_time', 'max_over_time', 'sum_over_time',
  'count_over_time', 'quantile_over_time', 'stddev_over_time', 'stdvar_over_time', 'last_over_time',
  'present_over_time', 'label_replace', 'label_join', 'sort', 'sort_desc', 'histogram_quantile', 'absent',
  'absent_over_time', 'changes', 'clamp', 'clamp_max', 'clamp_min', 'resets', 'scalar', 'vector', 'holt_winters',
];

/** The keyword part of the schema completion list, per dialect. */
// prettier-ignore
export const SCHEMA_KEYWORDS: Readonly<Record<Dialect, readonly string[]>> = {
  sql: [
    'SELECT', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'LIMIT', 'OFFSET', 'INSERT', 'UPDATE', 'DELETE', 'CREATE',
    'DROP', 'ALTER', 'JOIN', 'LEFT JOIN', 'RIGHT JOIN', 'INNER JOIN', 'OUTER JOIN', 'ON', 'AS', 'AND', 'OR', 'NOT',
    'IN', 'LIKE', 'BETWEEN', 'IS NULL', 'IS NOT NULL', 'DISTINCT', 'COUNT', 'SUM', 'AVG', 'MIN', 'MAX',
  ],
  influxql: [
    'SELECT', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'LIMIT', 'OFFSET', 'SHOW', 'DATABASES', 'MEASUREMENTS',
    'SERIES', 'TAG', 'KEYS', 'FIELD', 'RETENTION', 'POLICIES', 'CREATE', 'DROP', 'DELETE', 'AND', 'OR', 'NOT', 'IN',
    'FILL', 'COUNT', 'SUM', 'MEAN', 'MEDIAN', 'MIN', 'MAX', 'FIRST', 'LAST',
  ],
  flux: [
    'from', 'range', 'filter', 'map', 'reduce', 'group', 'sort', 'limit', 'yield', 'to', 'aggregateWindow', 'window',
    'count', 'sum', 'mean', 'median', 'min', 'max',
  ],
  'iotdb-sql': [
    'SELECT', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'LIMIT', 'OFFSET', 'SHOW', 'TIMESERIES', 'DEVICES', 'STORAGE',
    'GROUP', 'CREATE', 'DROP', 'INSERT', 'DELETE', 'AND', 'OR', 'NOT', 'IN', 'LIKE', 'COUNT', 'SUM', 'AVG', 'MIN',
    'MAX',
  ],
  promql: [
    'sum', 'avg', 'min', 'max', 'count', 'rate', 'irate', 'increase', 'delta', 'by', 'without', 'on', 'ignoring',
    'and', 'or', 'unless',
  ],
};
