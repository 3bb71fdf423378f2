// The number field's text and value rules: shown text, typed value, limits and steps.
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
