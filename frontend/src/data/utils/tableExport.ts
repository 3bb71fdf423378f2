// The table export form's checks and the kinds' shown names.

export const EXPORT_LIMIT_MAX = 1_000_000;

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
