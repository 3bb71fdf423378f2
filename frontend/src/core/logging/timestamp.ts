// Local time with its UTC offset: 2026-12-14T18:10:50.123+08:00.
const pad = (value: number, width = 2): string => String(Math.trunc(Math.abs(value))).padStart(width, '0');

export function localTimestamp(date: Date = new Date()): string {
  const base =
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? '+' : '-';
  return `${base}${sign}${pad(offset / 60)}:${pad(offset % 60)}`;
}

/** The stamp of a rotated log's name: local time without offset, ":" and "." turned into "-". */
export function rotationStamp(date: Date = new Date()): string {
  return localTimestamp(date).slice(0, 23).replace(/[:.]/g, '-');
}

export function randomSuffix(): string {
  return Math.random().toString(36).slice(2, 11).padEnd(9, '0');
}
