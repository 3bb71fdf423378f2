// Times as the tables and charts show them: date and time to the second, on a 24-hour clock.
const TO_THE_SECOND: Intl.DateTimeFormatOptions = {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hour12: false,
};

/** The to-the-second format of `locale` (the environment's own where none is given). */
export function secondsFormat(locale?: string): Intl.DateTimeFormat {
  return new Intl.DateTimeFormat(locale, TO_THE_SECOND);
}

/** A time cell's date: numbers are milliseconds; texts are dates or millisecond integers; else null. */
export function cellDate(value: unknown): Date | null {
  let date: Date | null = null;
  if (typeof value === 'number') date = new Date(value);
  else if (typeof value === 'string') {
    date = new Date(value);
    if (Number.isNaN(date.getTime()) && /^-?\d+$/.test(value)) date = new Date(Number(value));
  }
  return date && !Number.isNaN(date.getTime()) ? date : null;
}
