// How result cells and the connection's kind are shown in the result views.
import { cellDate, secondsFormat } from '@core';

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

const zhTime = secondsFormat('zh-CN');

/** A time cell as the result views show it. */
export function formatTimeCell(value: unknown): string {
  if (value === null || value === undefined || value === '') return '-';
  const date = cellDate(value);
  return date ? zhTime.format(date) : String(value);
}

export function isZeroTime(value: unknown): boolean {
  return value === 0 || value === '0' || (typeof value === 'string' && value.includes('1970-01-01'));
}
