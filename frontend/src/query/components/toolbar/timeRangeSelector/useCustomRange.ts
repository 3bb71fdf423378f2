// The custom range dialog's state: its two typed bounds, their preview, and setting the range.
import dayjs from 'dayjs';
import { useState } from 'react';

import { useTranslation } from '@i18n';

import { notify } from '../../../utils/notify';
import type { TimeFilter } from '../../../utils/timeFilter';
import { customRangeLabel, INPUT_FORMAT, parsedBound, utcBound } from './timeRanges';

export interface CustomRange {
  open: boolean;
  setOpen(open: boolean): void;
  start: string;
  setStart(text: string): void;
  end: string;
  setEnd(text: string): void;
  /** The range's label while both bounds read as times, else empty. */
  preview: string;
  /** Opens the dialog on the last hour. */
  openCustom(): void;
  confirmCustom(): void;
}

export function useCustomRange(onChange: (range: TimeFilter) => void): CustomRange {
  const { t } = useTranslation('query');
  const [open, setOpen] = useState(false);
  const [start, setStart] = useState('');
  const [end, setEnd] = useState('');

  const openCustom = (): void => {
    const now = dayjs();
    setEnd(now.format(INPUT_FORMAT));
    setStart(now.subtract(1, 'hour').format(INPUT_FORMAT));
    setOpen(true);
  };

  const confirmCustom = (): void => {
    const from = parsedBound(start);
    const to = parsedBound(end);
    if (!from || !to) {
      notify('error', t('time_range.error_select_time'));
      return;
    }
    if (!from.isBefore(to)) {
      notify('error', t('time_range.error_time_order'));
      return;
    }
    onChange({ label: customRangeLabel(from, to), value: 'custom', start: utcBound(from), end: utcBound(to) });
    setOpen(false);
    notify('success', t('time_range.success_set'));
  };

  const from = parsedBound(start);
  const to = parsedBound(end);
  const preview = from && to ? customRangeLabel(from, to) : '';

  return { open, setOpen, start, setStart, end, setEnd, preview, openCustom, confirmCustom };
}
