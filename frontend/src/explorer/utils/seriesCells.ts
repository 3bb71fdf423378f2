// Cells of an InfluxQL answer found by the name of their column: servers add columns to their
// answers (InfluxDB 1.12 put two before "default" in SHOW RETENTION POLICIES), so a reader that
// knows what it wants asks by name and passes over what it does not know.
import type { Series } from '../api/queryApi';

/** A reader of the series' cells by column name; a column the series lacks reads as undefined. */
export function cellsByName(series: Series | null | undefined): (row: unknown[], column: string) => unknown {
  const columns = series?.columns ?? [];
  return (row, column) => {
    const at = columns.indexOf(column);
    return at >= 0 ? row[at] : undefined;
  };
}

/** The rows of a series whose `column` holds a text, as the readers of schema answers take them. */
export function rowsNaming(series: Series | null | undefined, column: string): unknown[][] {
  const cell = cellsByName(series);
  return (series?.values ?? []).filter((row) => typeof cell(row, column) === 'string');
}
