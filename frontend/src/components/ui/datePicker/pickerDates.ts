// The dates a picker shows and writes: month grids, names in the page's language, its text.
import dayjs from 'dayjs';

// Month and weekday names in the page's language; Sunday first.
export function monthTitle(year: number, month: number, language: string): string {
  return new Intl.DateTimeFormat(language, { year: 'numeric', month: 'long' }).format(new Date(year, month, 1));
}
export function weekdayNames(language: string): string[] {
  const format = new Intl.DateTimeFormat(language, { weekday: 'narrow' });
  return Array.from({ length: 7 }, (_, day) => format.format(new Date(2026, 1, 1 + day)));
}
const pad = (value: number): string => String(value).padStart(2, '0');

/** The picker's text of a date: YYYY, MM, DD replaced; with showTime the time too. */
export function formatPickerDate(date: Date, format: string, showTime: boolean): string {
  let text = format
    .replace('YYYY', String(date.getFullYear()))
    .replace('MM', pad(date.getMonth() + 1))
    .replace('DD', pad(date.getDate()));
  if (!showTime) return text;
  const hms = `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
  if (text.includes('HH:mm:ss')) text = text.replace('HH:mm:ss', hms);
  else if (text.includes('HH:mm')) text = text.replace('HH:mm', hms.slice(0, 5));
  else text = `${text} ${hms}`;
  return text;
}

export function toDate(value: Date | string | null | undefined): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const parsed = value instanceof Date ? value : dayjs(value).toDate();
  return Number.isNaN(parsed.getTime()) ? null : parsed;
}

/** The 6 × 7 days shown for a month, weeks starting on Sunday. */
export function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1);
  const start = new Date(year, month, 1 - first.getDay());
  return Array.from(
    { length: 42 },
    (_, index) => new Date(start.getFullYear(), start.getMonth(), start.getDate() + index),
  );
}
