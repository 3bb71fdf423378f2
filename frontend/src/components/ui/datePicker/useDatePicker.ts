// The picker's state: the chosen date (following a controlled value), whether it is open, the
// month on view, and the ways a choice is made.
import { useEffect, useMemo, useState } from 'react';

import { formatPickerDate, monthGrid, toDate } from './pickerDates';

interface PickerInput {
  value?: Date | string | null;
  defaultValue?: Date | string | null;
  format: string;
  showTime: boolean;
  open?: boolean;
  onChange?: (date: Date | null, text: string) => void;
  onOpenChange?: (open: boolean) => void;
}

export type TimePart = 'h' | 'm' | 's';

export function useDatePicker({ value, defaultValue, format, showTime, open, onChange, onOpenChange }: PickerInput) {
  const [selected, setSelected] = useState<Date | null>(() => toDate(value ?? defaultValue));
  // A controlled value that changes later is shown too.
  const valueTime = toDate(value)?.getTime();
  useEffect(() => {
    if (value !== undefined) setSelected(toDate(value));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [valueTime, value === null]);
  const [ownOpen, setOwnOpen] = useState(false);
  const shown = open ?? ownOpen;
  const [view, setView] = useState(() => {
    const base = selected ?? new Date();
    return { year: base.getFullYear(), month: base.getMonth() };
  });
  const days = useMemo(() => monthGrid(view.year, view.month), [view]);

  const setOpen = (next: boolean): void => {
    if (open === undefined) setOwnOpen(next);
    onOpenChange?.(next);
  };
  const choose = (date: Date | null, close: boolean): void => {
    setSelected(date);
    onChange?.(date, date ? formatPickerDate(date, format, showTime) : '');
    if (close) setOpen(false);
  };
  const pickDay = (day: Date): void => {
    const next = new Date(day);
    if (showTime && selected) next.setHours(selected.getHours(), selected.getMinutes(), selected.getSeconds());
    choose(next, !showTime);
  };
  const setTime = (part: TimePart, amount: number): void => {
    if (!selected) return;
    const next = new Date(selected);
    if (part === 'h') next.setHours(amount);
    if (part === 'm') next.setMinutes(amount);
    if (part === 's') next.setSeconds(amount);
    choose(next, false);
  };
  const shift = (delta: number): void =>
    setView(({ year, month }) => {
      const date = new Date(year, month + delta, 1);
      return { year: date.getFullYear(), month: date.getMonth() };
    });
  return { selected, shown, view, days, setOpen, choose, pickDay, setTime, shift };
}
