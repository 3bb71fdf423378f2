// The number field's value (its own or the owner's), the text being typed and the width of the
// shown text, which places the unit after it.
import { useLayoutEffect, useRef, useState } from 'react';

import { numberText, type NumberRules } from './numberRules';

interface FieldInput extends NumberRules {
  value?: number | null;
  defaultValue: number | null;
  formatter?: (value: number) => string;
  onChange?: (value: number | null) => void;
}

export function useNumberField({ value, defaultValue, min, max, precision, formatter, onChange }: FieldInput) {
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
  return { current, shown, setTyping, measure, textWidth, commit, rules, atMax, atMin };
}
