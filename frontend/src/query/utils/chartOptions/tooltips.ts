// Tooltips: their look, and the escaping of every text they show as HTML.
import type { ChartColors } from './colors';
import type { ChartOption } from './input';

/** Tooltips are HTML: every text that came from the result or the user goes through this. */
export function escapeHtml(text: unknown): string {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/** A tooltip template ("{a}", "{b}", "{c}", "{d}") filled with escaped values. */
export function fillTemplate(template: string, values: Record<string, unknown>): string {
  return template.replace(/\{([a-z])\}/g, (whole, key: string) => (key in values ? escapeHtml(values[key]) : whole));
}

export function tooltipStyle(colors: ChartColors): ChartOption {
  return {
    backgroundColor: colors.tooltip,
    borderColor: colors.border,
    textStyle: { color: colors.text },
  };
}
