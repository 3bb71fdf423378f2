import dayjs from 'dayjs';
import { Calendar, ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';

import { cn } from '@core';
import { i18n, t } from '@i18n';

import { Button } from './button';
import { Popover, PopoverContent, PopoverTrigger } from './popover';

// Month and weekday names in the page's language; Sunday first.
function monthTitle(year: number, month: number, language: string): string {
  return new Intl.DateTimeFormat(language, { year: 'numeric', month: 'long' }).format(new Date(year, month, 1));
}
function weekdayNames(language: string): string[] {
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

function toDate(value: Date | string | null | undefined): Date | null {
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

export interface DatePickerProps {
  value?: Date | string | null;
  defaultValue?: Date | string | null;
  placeholder?: string;
  format?: string;
  disabled?: boolean;
  allowClear?: boolean;
  onChange?: (date: Date | null, text: string) => void;
  onOpenChange?: (open: boolean) => void;
  showTime?: boolean;
  showToday?: boolean;
  open?: boolean;
  size?: 'small' | 'middle' | 'large';
  className?: string;
  'aria-label'?: string;
}

const HEIGHT = { small: 'h-6', middle: 'h-7', large: 'h-8' } as const;

export function DatePicker({
  value,
  defaultValue,
  placeholder,
  format = 'YYYY-MM-DD',
  disabled,
  allowClear = true,
  onChange,
  onOpenChange,
  showTime = false,
  showToday = true,
  open,
  size = 'middle',
  className,
  'aria-label': ariaLabel,
}: DatePickerProps) {
  const language = i18n.language || 'en-US';
  const shownPlaceholder = placeholder ?? t('common:date_picker.placeholder', { defaultValue: '选择日期' });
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
  const setTime = (part: 'h' | 'm' | 's', amount: number): void => {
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
  const text = selected ? formatPickerDate(selected, format, showTime) : '';

  return (
    <Popover open={shown} onOpenChange={(next) => !disabled && setOpen(next)}>
      <div className={cn('relative h-fit w-full self-start', className)}>
        <PopoverTrigger asChild disabled={disabled}>
          <div>
            <input
              readOnly
              aria-label={ariaLabel ?? shownPlaceholder}
              value={text}
              placeholder={shownPlaceholder}
              disabled={disabled}
              className={cn(
                'w-full rounded-md border border-input bg-background pl-2 pr-12 text-left text-sm placeholder:text-muted-foreground focus-visible:border-primary focus-visible:outline-none disabled:cursor-not-allowed disabled:opacity-50',
                HEIGHT[size],
              )}
            />
          </div>
        </PopoverTrigger>
        {allowClear && selected && !disabled && (
          <button
            type="button"
            aria-label={t('common:aria.clear')}
            className="absolute right-7 top-1/2 -translate-y-1/2 text-muted-foreground hover:text-foreground"
            onClick={() => choose(null, false)}
          >
            ×
          </button>
        )}
        <Calendar className="pointer-events-none absolute right-2 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" />
      </div>
      <PopoverContent className="w-64 p-2" align="start">
        <div className="mb-2 flex items-center justify-between">
          <Button variant="ghost" size="icon-sm" aria-label={t('common:aria.previous_month')} onClick={() => shift(-1)}>
            <ChevronLeft />
          </Button>
          <span className="text-sm font-medium">{monthTitle(view.year, view.month, language)}</span>
          <Button variant="ghost" size="icon-sm" aria-label={t('common:aria.next_month')} onClick={() => shift(1)}>
            <ChevronRight />
          </Button>
        </div>
        <div className="grid grid-cols-7 gap-0.5 text-center text-xs" role="grid">
          {weekdayNames(language).map((day, index) => (
            <div key={index} className="py-1 text-muted-foreground">
              {day}
            </div>
          ))}
          {days.map((day) => {
            const isSelected = !!selected && dayjs(day).isSame(selected, 'day');
            return (
              <button
                key={day.toISOString()}
                type="button"
                onClick={() => pickDay(day)}
                className={cn(
                  'h-7 rounded-sm hover:bg-accent',
                  day.getMonth() !== view.month && 'text-muted-foreground/60',
                  isSelected && 'bg-primary text-primary-foreground hover:bg-primary',
                )}
              >
                {day.getDate()}
              </button>
            );
          })}
        </div>
        {showTime && (
          <div className="mt-2 flex items-center gap-1 text-xs">
            {(
              [
                ['h', t('common:date_picker.hours', { defaultValue: '时' }), 23, selected?.getHours()],
                ['m', t('common:date_picker.minutes', { defaultValue: '分' }), 59, selected?.getMinutes()],
                ['s', t('common:date_picker.seconds', { defaultValue: '秒' }), 59, selected?.getSeconds()],
              ] as const
            ).map(([part, label, max, current]) => (
              <label key={part} className="flex items-center gap-0.5">
                <input
                  type="number"
                  min={0}
                  max={max}
                  value={current ?? 0}
                  disabled={!selected}
                  onChange={(event) => setTime(part, Math.min(max, Math.max(0, Number(event.target.value) || 0)))}
                  className="h-6 w-11 rounded-sm border border-input bg-background px-1"
                />
                {label}
              </label>
            ))}
            <Button size="sm" className="ml-auto" onClick={() => setOpen(false)}>
              {t('common:date_picker.ok', { defaultValue: '确定' })}
            </Button>
          </div>
        )}
        {showToday && (
          <div className="mt-2 border-t pt-1 text-center">
            <Button variant="link" size="sm" onClick={() => pickDay(new Date())}>
              {t('common:date_picker.today', { defaultValue: '今天' })}
            </Button>
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}
