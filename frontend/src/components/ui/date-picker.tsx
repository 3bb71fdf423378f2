import { Calendar } from 'lucide-react';

import { cn } from '@core';
import { i18n, t } from '@i18n';

import { MonthDays } from './datePicker/MonthDays';
import { TimeRow } from './datePicker/TimeRow';
import { useDatePicker } from './datePicker/useDatePicker';
import { formatPickerDate } from './datePicker/pickerDates';
import { Popover, PopoverContent, PopoverTrigger } from './popover';
import { Button } from './button';

export { formatPickerDate, monthGrid } from './datePicker/pickerDates';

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
  const picker = useDatePicker({ value, defaultValue, format, showTime, open, onChange, onOpenChange });
  const { selected, setOpen, choose } = picker;
  const text = selected ? formatPickerDate(selected, format, showTime) : '';

  return (
    <Popover open={picker.shown} onOpenChange={(next) => !disabled && setOpen(next)}>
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
        <MonthDays
          view={picker.view}
          days={picker.days}
          selected={selected}
          language={language}
          shift={picker.shift}
          pickDay={picker.pickDay}
        />
        {showTime && <TimeRow selected={selected} setTime={picker.setTime} close={() => setOpen(false)} />}
        {showToday && (
          <div className="mt-2 border-t pt-1 text-center">
            <Button variant="link" size="sm" onClick={() => picker.pickDay(new Date())}>
              {t('common:date_picker.today', { defaultValue: '今天' })}
            </Button>
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}
