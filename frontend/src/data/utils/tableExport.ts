// The statement that reads a table's newest rows for an export, and the export form's checks.

/** An InfluxQL identifier: a name from the server may hold quotes and backslashes. */
function quoteInfluxIdentifier(name: string): string {
  return `"${name.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

/** An SQL identifier: inner double quotes doubled. */
function quoteSqlIdentifier(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

/** A device's path as the tree gives it (already a valid IoTDB path), or the path below the storage group. */
function iotdbDevicePath(storageGroup: string, device: string): string {
  return device.startsWith(`${storageGroup}.`) ? device : `${storageGroup}.${device}`;
}

export const EXPORT_LIMIT_MAX = 1_000_000;

/** Newest rows first, for every kind; names are quoted for their dialect. */
export function buildTableExportQuery(dbType: string, database: string, table: string, limit: number): string {
  const kind = dbType.toLowerCase();
  if (kind === 'iotdb') return `SELECT * FROM ${iotdbDevicePath(database, table)} ORDER BY time DESC LIMIT ${limit}`;
  if (kind === 'influxdb2')
    return [
      `from(bucket: ${JSON.stringify(database)})`,
      '  |> range(start: -30d)',
      `  |> filter(fn: (r) => r._measurement == ${JSON.stringify(table)})`,
      `  |> limit(n: ${limit})`,
    ].join('\n');
  if (kind === 'influxdb3') return `SELECT * FROM ${quoteSqlIdentifier(table)} ORDER BY time DESC LIMIT ${limit}`;
  return `SELECT * FROM ${quoteInfluxIdentifier(table)} ORDER BY time DESC LIMIT ${limit}`;
}

/** The language `buildTableExportQuery` writes for the kind, as the back end names it. */
export function tableExportLanguage(dbType: string): string {
  const kind = dbType.toLowerCase();
  if (kind === 'iotdb') return 'iotdb-sql';
  if (kind === 'influxdb2') return 'flux';
  if (kind === 'influxdb3') return 'sql';
  return 'influxql';
}

/** A limit field's number: 10000 when it does not read as an integer. */
export function parseExportLimit(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? 10000 : value;
}

/** The i18n key of the form's first problem, or null. */
export function exportFormProblem(filename: string, limitText: string): string | null {
  if (!filename.trim()) return 'export.filename_required';
  if (!limitText.trim()) return 'export.limit_required';
  const limit = parseExportLimit(limitText);
  if (limit < 1) return 'export.limit_min';
  if (limit > EXPORT_LIMIT_MAX) return 'export.limit_max';
  return null;
}

export function kindLabel(dbType: string): string {
  const kind = dbType.toLowerCase();
  return (
    {
      influxdb: 'InfluxDB 1.x',
      influxdb1: 'InfluxDB 1.x',
      influxdb2: 'InfluxDB 2.x',
      influxdb3: 'InfluxDB 3.x',
      iotdb: 'IoTDB',
    }[kind] ?? dbType
  );
}
