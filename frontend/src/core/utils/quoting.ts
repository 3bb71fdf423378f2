// Every name and value the page writes into statement text, line protocol or CSV is quoted here
// (one helper per dialect and literal), so a measurement called `x"; DROP DATABASE db` stays a name.

// prettier-ignore
const INFLUXQL_RESERVED = new Set([
  'ALL', 'ALTER', 'ANALYZE', 'ANY', 'AS', 'ASC', 'BEGIN', 'BY', 'CARDINALITY', 'CREATE', 'CONTINUOUS', 'DATABASE',
  'DATABASES', 'DEFAULT', 'DELETE', 'DESC', 'DESTINATIONS', 'DIAGNOSTICS', 'DISTINCT', 'DROP', 'DURATION', 'END',
  'EVERY', 'EXACT', 'EXPLAIN', 'FIELD', 'FOR', 'FROM', 'GRANT', 'GRANTS', 'GROUP', 'GROUPS', 'IN', 'INF', 'INSERT',
  'INTO', 'KEY', 'KEYS', 'KILL', 'LIMIT', 'MEASUREMENT', 'MEASUREMENTS', 'NAME', 'OFFSET', 'ON', 'ORDER', 'PASSWORD',
  'POLICY', 'POLICIES', 'PRIVILEGES', 'QUERIES', 'QUERY', 'READ', 'REPLICATION', 'RESAMPLE', 'RETENTION', 'REVOKE',
  'SELECT', 'SERIES', 'SET', 'SHARD', 'SHARDS', 'SLIMIT', 'SOFFSET', 'STATS', 'SUBSCRIPTION', 'SUBSCRIPTIONS', 'TAG',
  'TO', 'USER', 'USERS', 'VALUES', 'WHERE', 'WITH', 'WRITE', 'AND', 'OR', 'TRUE', 'FALSE',
]);

/** An InfluxQL identifier: bare when it may be, else in double quotes with `\` and `"` escaped. */
export function quoteInfluxIdentifier(name: string): string {
  if (/^[A-Za-z_][A-Za-z0-9_]*$/.test(name) && !INFLUXQL_RESERVED.has(name.toUpperCase())) return name;
  return `"${name.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

/** An InfluxQL string literal in single quotes. */
export function quoteInfluxString(value: string): string {
  return `'${value.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;
}

/** An InfluxQL name always in double quotes, as the statements the page builds write them. */
export function quoteInfluxName(name: string): string {
  return `"${name.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

const REGEX_SPECIAL = /[\\^$.*+?()[\]{}|/]/g;

/** Regex metacharacters and the closing slash taken literally inside a `/…/` literal. */
export function escapeRegexLiteral(text: string): string {
  return text.replace(REGEX_SPECIAL, (special) => `\\${special}`);
}

/**
 * A SQL LIKE pattern (% any run, _ one character) as an anchored regex literal between slashes,
 * as InfluxQL and Flux write them; every other character matches itself, slashes included.
 */
export function likeToRegexLiteral(pattern: string): string {
  let source = '';
  for (const char of pattern) {
    if (char === '%') source += '.*';
    else if (char === '_') source += '.';
    else source += escapeRegexLiteral(char);
  }
  return `/^${source}$/`;
}

/** A Flux string literal: `\`, `"` and the `${` of interpolation escaped. */
export function quoteFluxString(value: string): string {
  return `"${value.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\$\{/g, '\\${')}"`;
}

const doubled = (text: string, quote: string): string => `${quote}${text.split(quote).join(quote + quote)}${quote}`;

/** A SQL identifier in double quotes, inner quotes doubled. */
export function quoteSqlIdentifier(name: string): string {
  return doubled(name, '"');
}

/** A SQL identifier in back quotes, as MySQL writes them, inner ones doubled. */
export function quoteBacktickIdentifier(name: string): string {
  return doubled(name, '`');
}

/** A SQL string literal in single quotes, inner quotes doubled. */
export function quoteSqlString(value: string): string {
  return `'${value.replace(/'/g, "''")}'`;
}

/** An IoTDB string literal: quoted as SQL's. */
export const quoteIotdbString: (value: string) => string = quoteSqlString;

// A word that starts with a digit may read as a number (`1e5`), so it is back-quoted too.
const IOTDB_PLAIN = /^[a-zA-Z_\u4e00-\u9fa5][a-zA-Z0-9_\u4e00-\u9fa5]*$/;

/** One node of an IoTDB path, back-quoted unless it is a plain word. */
export function quoteIotdbNode(node: string): string {
  return IOTDB_PLAIN.test(node) ? node : `\`${node.replace(/`/g, '``')}\``;
}

/** A full IoTDB path of dot-separated nodes; nodes already in back quotes are kept. */
export function quoteIotdbPath(path: string): string {
  const nodes: string[] = [];
  let current = '';
  let quoted = false;
  for (let i = 0; i < path.length; i += 1) {
    const char = path[i]!;
    if (char === '`') {
      if (quoted && path[i + 1] === '`') {
        current += '``';
        i += 1;
        continue;
      }
      quoted = !quoted;
      current += char;
    } else if (char === '.' && !quoted) {
      nodes.push(current);
      current = '';
    } else current += char;
  }
  nodes.push(current);
  return nodes
    .map((node) => (node.startsWith('`') && node.endsWith('`') && node.length > 1 ? node : quoteIotdbNode(node)))
    .join('.');
}

/** A string field value of line protocol: escaped as an InfluxQL name. */
export const quoteLineProtocolString: (value: string) => string = quoteInfluxName;

/** A CSV field, in double quotes (inner ones doubled) when it holds a quote, a line break or the separator. */
export function csvField(text: string, separator = ','): string {
  const needsQuotes = (separator !== '' && text.includes(separator)) || /[",\r\n]/.test(text);
  return needsQuotes ? `"${text.replaceAll('"', '""')}"` : text;
}
