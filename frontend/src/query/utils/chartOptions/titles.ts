// The title of a chart: the one the user or the statement gives, and its centred form.
import type { ChartColors } from './colors';
import type { ChartInput, ChartOption } from './input';
import type { ChartTexts } from './texts';

/** The title of a chart the user has not named: its statement's, else the chart type's. */
export function shownTitle(input: ChartInput, texts: ChartTexts, fallback: string): string {
  if (input.customTitle) return input.customTitle;
  if (!input.statementTitle) return fallback;
  const tags = input.titleTags ?? [];
  return tags.length > 0 ? texts.groupedBy(input.statementTitle, tags.join(', ')) : input.statementTitle;
}

export function commonTitle(text: string, colors: ChartColors, subtext?: string): ChartOption {
  return {
    text,
    left: 'center',
    textStyle: { fontSize: 14, color: colors.text },
    ...(subtext ? { subtext, subtextStyle: { color: colors.text } } : {}),
  };
}
