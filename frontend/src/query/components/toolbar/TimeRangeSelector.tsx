// The query toolbar's time range: presets, or a custom range written as UTC bounds.
import dayjs from 'dayjs';
import { Clock } from 'lucide-react';
import { useState, type ReactElement } from 'react';

import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Input,
  Label,
} from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import { notify } from '../../utils/notify';
import type { TimeFilter } from '../../utils/timeFilter';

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

const INPUT_FORMAT = 'YYYY-MM-DD HH:mm:ss';

/** The label of a custom range: shorter when both bounds fall on one day. */
export function customRangeLabel(start: dayjs.Dayjs, end: dayjs.Dayjs, now: dayjs.Dayjs = dayjs()): string {
  if (start.isSame(now, 'day') && end.isSame(now, 'day')) return `${start.format('HH:mm')} - ${end.format('HH:mm')}`;
  if (start.isSame(end, 'day')) return `${start.format('YYYY-MM-DD HH:mm')} - ${end.format('HH:mm')}`;
  return `${start.format('MM-DD HH:mm')} - ${end.format('MM-DD HH:mm')}`;
}

export function utcBound(time: dayjs.Dayjs): string {
  return `${time.toDate().toISOString().slice(0, 19)}Z`;
}

export interface TimeRangeSelectorProps {
  value?: TimeFilter;
  onChange(range: TimeFilter): void;
}

export function TimeRangeSelector({ value, onChange }: TimeRangeSelectorProps): ReactElement {
  const { t } = useTranslation('query');
  const [customOpen, setCustomOpen] = useState(false);
  const [start, setStart] = useState('');
  const [end, setEnd] = useState('');
  const current = value ?? { label: t('time_range.no_limit'), value: 'none' };
  const limited = current.value !== 'none';
  // A preset's stored label is in whatever language it was picked in; show it in the page's.
  const preset = TIME_RANGE_PRESETS.find((candidate) => candidate.value === current.value);
  const label = preset ? t(`time_range.${preset.labelKey}`) : current.label;

  const openCustom = (): void => {
    const now = dayjs();
    setEnd(now.format(INPUT_FORMAT));
    setStart(now.subtract(1, 'hour').format(INPUT_FORMAT));
    setCustomOpen(true);
  };

  const parsed = (text: string): dayjs.Dayjs | null => {
    const time = dayjs(text.replace(' ', 'T'));
    return text.trim() !== '' && time.isValid() ? time : null;
  };

  const confirmCustom = (): void => {
    const from = parsed(start);
    const to = parsed(end);
    if (!from || !to) {
      notify('error', t('time_range.error_select_time'));
      return;
    }
    if (!from.isBefore(to)) {
      notify('error', t('time_range.error_time_order'));
      return;
    }
    onChange({ label: customRangeLabel(from, to), value: 'custom', start: utcBound(from), end: utcBound(to) });
    setCustomOpen(false);
    notify('success', t('time_range.success_set'));
  };

  const preview = ((): string => {
    const from = parsed(start);
    const to = parsed(end);
    return from && to ? customRangeLabel(from, to) : '';
  })();

  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button
            variant="outline"
            size="sm"
            className={cn('gap-1', limited && 'text-red-600')}
            data-testid="time-range"
          >
            {limited && <span className="h-2 w-2 animate-pulse rounded-full bg-red-500" />}
            <Clock />
            {label}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" className="w-56">
          <DropdownMenuLabel>
            <div>{t('time_range.filter_title')}</div>
            <div className="text-xs font-normal text-muted-foreground">{t('time_range.filter_description')}</div>
          </DropdownMenuLabel>
          <DropdownMenuSeparator />
          {TIME_RANGE_PRESETS.map((preset) => (
            <DropdownMenuItem
              key={preset.value}
              className={preset.value === 'none' ? 'text-blue-600' : 'text-red-600'}
              onSelect={() =>
                onChange({
                  label: t(`time_range.${preset.labelKey}`),
                  value: preset.value,
                  start: preset.start,
                  end: preset.end,
                })
              }
            >
              {current.value === preset.value ? '✓ ' : ''}
              {t(`time_range.${preset.labelKey}`)}
            </DropdownMenuItem>
          ))}
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={openCustom}>{t('time_range.custom')}</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <Dialog open={customOpen} onOpenChange={setCustomOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('time_range.custom_dialog_title')}</DialogTitle>
            <DialogDescription>{t('time_range.custom_dialog_description')}</DialogDescription>
          </DialogHeader>
          <div className="grid gap-3">
            <Label>
              {t('time_range.start_time')}
              <Input value={start} onChange={(event) => setStart(event.target.value)} placeholder={INPUT_FORMAT} />
            </Label>
            <Label>
              {t('time_range.end_time')}
              <Input value={end} onChange={(event) => setEnd(event.target.value)} placeholder={INPUT_FORMAT} />
            </Label>
            {preview && <div className="text-sm text-muted-foreground">{preview}</div>}
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={() => setCustomOpen(false)}>
              {t('time_range.cancel')}
            </Button>
            <Button onClick={confirmCustom}>{t('time_range.confirm')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
