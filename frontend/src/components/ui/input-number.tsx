import type { ReactNode } from 'react';

import { cn } from '@core';

import { parseNumberText, stepNumber, type NumberRules } from './inputNumber/numberRules';
import { ShownTextUnit, StepButtons } from './inputNumber/FieldParts';
import { useNumberField } from './inputNumber/useNumberField';

export { clampNumber, numberText, parseNumberText, stepNumber, type NumberRules } from './inputNumber/numberRules';

export interface InputNumberProps extends NumberRules {
  value?: number | null;
  defaultValue?: number | null;
  step?: number;
  formatter?: (value: number) => string;
  parser?: (text: string) => number | null;
  controls?: boolean;
  size?: 'sm' | 'default' | 'lg';
  addonBefore?: ReactNode;
  addonAfter?: ReactNode;
  unit?: ReactNode;
  disabled?: boolean;
  placeholder?: string;
  className?: string;
  id?: string;
  'aria-label'?: string;
  onChange?: (value: number | null) => void;
  onBlur?: () => void;
  onFocus?: () => void;
}

const HEIGHT = { sm: 'h-6', default: 'h-7', lg: 'h-8' } as const;
const PADDING_PX = { sm: 8, default: 12, lg: 16 } as const;

function inputClass(size: keyof typeof HEIGHT, addonBefore: boolean, controls: boolean): string {
  return cn(
    'w-full rounded-md border border-input bg-background text-sm focus-visible:border-primary focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-primary/20 disabled:cursor-not-allowed disabled:opacity-50',
    HEIGHT[size],
    size === 'sm' ? 'px-2' : size === 'lg' ? 'px-4' : 'px-3',
    addonBefore && 'rounded-l-none',
    controls && 'pr-6',
  );
}

export function InputNumber({
  value,
  defaultValue = null,
  min,
  max,
  step = 1,
  precision,
  formatter,
  parser,
  controls = true,
  size = 'default',
  addonBefore,
  addonAfter,
  unit,
  disabled,
  placeholder,
  className,
  id,
  'aria-label': ariaLabel,
  onChange,
  onBlur,
  onFocus,
}: InputNumberProps) {
  const field = useNumberField({ value, defaultValue, min, max, precision, formatter, onChange });
  const suffix = unit ?? addonAfter;

  return (
    <div className={cn('relative flex w-full items-stretch', className)}>
      {addonBefore && (
        <span className="flex items-center rounded-l-md border border-r-0 border-input bg-muted px-2 text-xs text-muted-foreground">
          {addonBefore}
        </span>
      )}
      <div className="relative flex-1">
        <input
          id={id}
          aria-label={ariaLabel}
          inputMode="decimal"
          role="spinbutton"
          aria-valuemin={min}
          aria-valuemax={max}
          aria-valuenow={field.current ?? undefined}
          disabled={disabled}
          placeholder={placeholder}
          value={field.shown}
          onFocus={onFocus}
          onChange={(event) => {
            // Typed and pasted text alike (the engine's own paste).
            field.setTyping(event.target.value);
            field.commit(parseNumberText(event.target.value, parser));
          }}
          onBlur={() => {
            field.setTyping(null);
            onBlur?.();
          }}
          onKeyDown={(event) => {
            if (event.key === 'ArrowUp' && !field.atMax) field.commit(stepNumber(field.current, 1, step, field.rules));
            if (event.key === 'ArrowDown' && !field.atMin)
              field.commit(stepNumber(field.current, -1, step, field.rules));
          }}
          className={inputClass(size, !!addonBefore, controls)}
        />
        <ShownTextUnit
          measure={field.measure}
          shown={field.shown}
          suffix={suffix}
          left={PADDING_PX[size] + field.textWidth + 2}
        />
        {controls && (
          <StepButtons
            disabled={disabled}
            atMax={field.atMax}
            atMin={field.atMin}
            onStep={(direction) => field.commit(stepNumber(field.current, direction, step, field.rules))}
          />
        )}
      </div>
    </div>
  );
}
