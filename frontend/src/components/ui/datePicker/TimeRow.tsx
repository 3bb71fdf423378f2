// The hours, minutes and seconds of the chosen date, and the button that closes the picker.
import { t } from '@i18n';

import { Button } from '../button';
import type { TimePart } from './useDatePicker';

interface TimeRowProps {
  selected: Date | null;
  setTime(part: TimePart, amount: number): void;
  close(): void;
}

export function TimeRow({ selected, setTime, close }: TimeRowProps) {
  return (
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
      <Button size="sm" className="ml-auto" onClick={close}>
        {t('common:date_picker.ok', { defaultValue: '确定' })}
      </Button>
    </div>
  );
}
