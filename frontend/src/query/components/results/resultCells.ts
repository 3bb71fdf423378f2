// How result cells and the connection's kind are shown in the result views.
/** The data source kind of a connection, as the grid's INSERT copy form needs it. */
export function dataSourceKind(connection: { dbType?: string; version?: string } | undefined): string {
  if (!connection) return 'generic';
  if (connection.dbType === 'iotdb') return 'iotdb';
  if ((connection.dbType ?? 'influxdb') !== 'influxdb') return 'generic';
  const version = connection.version ?? '';
  if (version === '1.x' || version.includes('1.')) return 'influxdb1';
  if (version.includes('2.')) return 'influxdb2';
  if (version.includes('3.')) return 'influxdb3';
  return 'influxdb1';
}

const zhTime = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hour12: false,
});

/** A time cell as the result views show it. */
export function formatTimeCell(value: unknown): string {
  if (value === null || value === undefined || value === '') return '-';
  let date: Date | null = null;
  if (typeof value === 'number') date = new Date(value);
  else if (typeof value === 'string') {
    const parsed = new Date(value);
    if (!Number.isNaN(parsed.getTime())) date = parsed;
    else if (/^-?\d+$/.test(value)) date = new Date(Number(value));
  }
  if (date && !Number.isNaN(date.getTime())) return zhTime.format(date);
  return String(value);
}

export function isZeroTime(value: unknown): boolean {
  return value === 0 || value === '0' || (typeof value === 'string' && value.includes('1970-01-01'));
}
