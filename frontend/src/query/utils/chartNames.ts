// The names a chart takes from its statement: the measurement, each column as the statement
// writes it (mean(temperature) for InfluxQL's column "mean"), and the fields and functions of a
// Flux pipeline. Read off the text only; a statement we cannot read leaves the column names.

export interface StatementNames {
  /** What the statement reads from: a measurement, a table, an IoTDB path. */
  source: string | null;
  /** The selected items as written (aliases as given), for the title. */
  items: string[];
  /** Result column → the item it came from, where the two differ. */
  labels: Record<string, string>;
}

/** Splits at the commas outside parentheses, brackets and quotes. */
function topLevelItems(text: string): string[] {
  const items: string[] = [];
  let depth = 0;
  let quote = '';
  let current = '';
  for (const char of text) {
    if (quote) {
      if (char === quote) quote = '';
    } else if (char === '"' || char === "'" || char === '`') quote = char;
    else if (char === '(' || char === '[') depth += 1;
    else if (char === ')' || char === ']') depth -= 1;
    else if (char === ',' && depth === 0) {
      items.push(current.trim());
      current = '';
      continue;
    }
    current += char;
  }
  if (current.trim()) items.push(current.trim());
  return items;
}

const unquote = (text: string) => text.replace(/["`]/g, '');

function fluxNames(statement: string): StatementNames {
  const measurements = [...statement.matchAll(/_measurement\s*==\s*"([^"]*)"/g)].map((match) => match[1] as string);
  const fields = [...statement.matchAll(/_field\s*==\s*"([^"]*)"/g)].map((match) => match[1] as string);
  const functions = [
    ...[...statement.matchAll(/aggregateWindow\s*\([^)]*\bfn\s*:\s*(\w+)/g)].map((match) => match[1] as string),
    ...[...statement.matchAll(/\|>\s*(mean|median|max|min|sum|count|first|last|spread|stddev|integral)\s*\(/g)].map(
      (match) => match[1] as string,
    ),
  ];
  const fn = [...new Set(functions)].join(', ');
  const shown = [...new Set(fields)];
  const items = fn ? (shown.length > 0 ? shown.map((field) => `${fn}(${field})`) : [fn]) : shown;
  const source = [...new Set(measurements)].join(', ');
  return { source: source || null, items, labels: {} };
}

export function statementNames(statement: string | undefined, columns: readonly string[]): StatementNames {
  const text = (statement ?? '').trim();
  if (/\|>/.test(text) || /^\s*from\s*\(/i.test(text)) return fluxNames(text);
  const select = /^\s*SELECT\s+([\s\S]*?)\s+FROM\s+("[^"]*"(?:\."[^"]*")*|`[^`]*`|[^\s,;()]+)/i.exec(text);
  if (!select) return { source: null, items: [], labels: {} };
  const path = select[2] as string;
  // InfluxQL's "db"."rp"."measurement" names the measurement last; an IoTDB path stays whole.
  const quotedParts = path.match(/"[^"]*"/g);
  const source = quotedParts ? unquote(quotedParts[quotedParts.length - 1] as string) : unquote(path);
  const items: string[] = [];
  const labels: Record<string, string> = {};
  const used = new Map<string, number>();
  for (const raw of topLevelItems(select[1] as string)) {
    const aliased = /^([\s\S]*?)\s+AS\s+("[^"]+"|`[^`]+`|\w+)$/i.exec(raw);
    if (aliased) {
      items.push(unquote(aliased[2] as string));
      continue;
    }
    const item = unquote(raw).replace(/\s+/g, ' ');
    items.push(item);
    const call = /^(\w+)\s*\(/.exec(item);
    if (!call || columns.includes(item)) continue;
    // InfluxQL names a call's column by its function, the second alike one with "_1" and so on.
    const name = (call[1] as string).toLowerCase();
    const seen = used.get(name) ?? 0;
    used.set(name, seen + 1);
    const column = seen === 0 ? name : `${name}_${seen}`;
    if (columns.includes(column)) labels[column] = item;
  }
  return { source, items: items.filter((item) => item !== '*'), labels };
}

/** A chart's title from its statement: "source: items"; null when the statement names neither. */
export function statementTitle(names: StatementNames, hidden: readonly string[]): string | null {
  const items = names.items.filter((item) => !hidden.includes(item));
  if (!names.source && items.length === 0) return null;
  const listed = items.join(', ');
  return names.source && listed ? `${names.source}: ${listed}` : names.source || listed;
}
