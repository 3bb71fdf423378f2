// The time range button and its menu: the presets, and the way to a custom range.
import { Clock } from 'lucide-react';
import type { ReactElement } from 'react';

import {
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import type { TimeFilter } from '../../../utils/timeFilter';
import { TIME_RANGE_PRESETS } from './timeRanges';

interface PresetMenuProps {
  current: TimeFilter;
  label: string;
  onChange(range: TimeFilter): void;
  onCustom(): void;
}

export function PresetMenu({ current, label, onChange, onCustom }: PresetMenuProps): ReactElement {
  const { t } = useTranslation('query');
  const limited = current.value !== 'none';
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="sm" className={cn('gap-1', limited && 'text-red-600')} data-testid="time-range">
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
        <DropdownMenuItem onSelect={onCustom}>{t('time_range.custom')}</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
