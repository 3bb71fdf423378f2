import { ChevronDown, ChevronUp } from 'lucide-react';
import { type ReactNode, useLayoutEffect, useRef, useState } from 'react';

import { cn } from '@core';

export interface NumberRules {
  min?: number;
  max?: number;
  precision?: number;
}

/** The shown text: formatter(value), else value with precision decimals, else the value; "" for none. */
export function numberText(
  value: number | null | undefined,
  precision?: number,
  formatter?: (value: number) => string,
): string {
  if (value === null || value === undefined || Number.isNaN(value)) return '';
  if (formatter) return formatter(value);
  return precision !== undefined ? value.toFixed(precision) : String(value);
}

/** The typed value: blank gives null, else parser(text) or the number read from it (null if none). */
export function parseNumberText(text: string, parser?: (text: string) => number | null): number | null {
  if (text.trim() === '') return null;
  const parsed = parser ? parser(text) : Number.parseFloat(text.replace(/,/g, ''));
  return parsed === null || Number.isNaN(parsed) ? null : parsed;
}

export function clampNumber(value: number, { min, max, precision }: NumberRules): number {
  let next = value;
  if (max !== undefined) next = Math.min(max, next);
  if (min !== undefined) next = Math.max(min, next);
  if (precision !== undefined) next = Number(next.toFixed(precision));
  return next;
}

/** One press of the up (+1) or down (-1) button; an empty field counts as 0. */
export function stepNumber(
  current: number | null | undefined,
  direction: 1 | -1,
  step: number,
  rules: NumberRules,
): number {
  return clampNumber((current ?? 0) + direction * step, rules);
}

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
  const controlled = value !== undefined;
  const [own, setOwn] = useState<number | null>(defaultValue);
  const current = controlled ? value : own;
  const [typing, setTyping] = useState<string | null>(null);
  const shown = typing ?? numberText(current, precision, formatter);
  const measure = useRef<HTMLSpanElement>(null);
  const [textWidth, setTextWidth] = useState(0);
  useLayoutEffect(() => setTextWidth(measure.current?.offsetWidth ?? 0), [shown]);

  const commit = (next: number | null): void => {
    if (!controlled) setOwn(next);
    onChange?.(next);
  };
  const rules = { min, max, precision };
  const atMax = max !== undefined && current !== null && current !== undefined && current >= max;
  const atMin = min !== undefined && current !== null && current !== undefined && current <= min;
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
          aria-valuenow={current ?? undefined}
          disabled={disabled}
          placeholder={placeholder}
          value={shown}
          onFocus={onFocus}
          onChange={(event) => {
            // Typed and pasted text alike (the engine's own paste).
            setTyping(event.target.value);
            commit(parseNumberText(event.target.value, parser));
          }}
          onBlur={() => {
            setTyping(null);
            onBlur?.();
          }}
          onKeyDown={(event) => {
            if (event.key === 'ArrowUp' && !atMax) commit(stepNumber(current, 1, step, rules));
            if (event.key === 'ArrowDown' && !atMin) commit(stepNumber(current, -1, step, rules));
          }}
          className={cn(
            'w-full rounded-md border border-input bg-background text-sm focus-visible:border-primary focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-primary/20 disabled:cursor-not-allowed disabled:opacity-50',
            HEIGHT[size],
            size === 'sm' ? 'px-2' : size === 'lg' ? 'px-4' : 'px-3',
            addonBefore && 'rounded-l-none',
            controls && 'pr-6',
          )}
        />
        <span ref={measure} aria-hidden className="invisible absolute whitespace-pre text-sm">
          {shown}
        </span>
        {suffix && (
          <span
            className="pointer-events-none absolute top-1/2 -translate-y-1/2 text-xs text-muted-foreground"
            style={{ left: PADDING_PX[size] + textWidth + 2 }}
          >
            {suffix}
          </span>
        )}
        {controls && (
          <div className="absolute inset-y-px right-px flex w-5 flex-col border-l border-input">
            <button
              type="button"
              tabIndex={-1}
              aria-label="+"
              disabled={disabled || atMax}
              onClick={() => commit(stepNumber(current, 1, step, rules))}
              className="flex flex-1 items-center justify-center hover:bg-accent disabled:opacity-40"
            >
              <ChevronUp className="h-3 w-3" />
            </button>
            <button
              type="button"
              tabIndex={-1}
              aria-label="-"
              disabled={disabled || atMin}
              onClick={() => commit(stepNumber(current, -1, step, rules))}
              className="flex flex-1 items-center justify-center border-t border-input hover:bg-accent disabled:opacity-40"
            >
              <ChevronDown className="h-3 w-3" />
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
