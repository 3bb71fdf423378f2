// The month on view: its title with the buttons to the months around it, and its days.
import dayjs from 'dayjs';
import { ChevronLeft, ChevronRight } from 'lucide-react';

import { cn } from '@core';
import { t } from '@i18n';

import { Button } from '../button';
import { monthTitle, weekdayNames } from './pickerDates';

interface MonthDaysProps {
  view: { year: number; month: number };
  days: Date[];
  selected: Date | null;
  language: string;
  shift(delta: number): void;
  pickDay(day: Date): void;
}

export function MonthDays({ view, days, selected, language, shift, pickDay }: MonthDaysProps) {
  return (
    <>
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
    </>
  );
}
