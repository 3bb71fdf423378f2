// The time range presets, and how a custom range's typed bounds are read and labelled.
import dayjs from 'dayjs';

export const TIME_RANGE_PRESETS: readonly { value: string; labelKey: string; start: string; end: string }[] = [
  { value: 'none', labelKey: 'no_limit', start: '', end: '' },
  { value: '1h', labelKey: 'last_1_hour', start: 'now() - 1h', end: 'now()' },
  { value: '6h', labelKey: 'last_6_hours', start: 'now() - 6h', end: 'now()' },
  { value: '12h', labelKey: 'last_12_hours', start: 'now() - 12h', end: 'now()' },
  { value: '1d', labelKey: 'last_1_day', start: 'now() - 1d', end: 'now()' },
  { value: '3d', labelKey: 'last_3_days', start: 'now() - 3d', end: 'now()' },
  { value: '7d', labelKey: 'last_7_days', start: 'now() - 7d', end: 'now()' },
  { value: '30d', labelKey: 'last_30_days', start: 'now() - 30d', end: 'now()' },
];

export const INPUT_FORMAT = 'YYYY-MM-DD HH:mm:ss';

/** The label of a custom range: shorter when both bounds fall on one day. */
export function customRangeLabel(start: dayjs.Dayjs, end: dayjs.Dayjs, now: dayjs.Dayjs = dayjs()): string {
  if (start.isSame(now, 'day') && end.isSame(now, 'day')) return `${start.format('HH:mm')} - ${end.format('HH:mm')}`;
  if (start.isSame(end, 'day')) return `${start.format('YYYY-MM-DD HH:mm')} - ${end.format('HH:mm')}`;
  return `${start.format('MM-DD HH:mm')} - ${end.format('MM-DD HH:mm')}`;
}

export function utcBound(time: dayjs.Dayjs): string {
  return `${time.toDate().toISOString().slice(0, 19)}Z`;
}

/** A typed bound as a time, or null when it is empty or no time. */
export function parsedBound(text: string): dayjs.Dayjs | null {
  const time = dayjs(text.replace(' ', 'T'));
  return text.trim() !== '' && time.isValid() ? time : null;
}
