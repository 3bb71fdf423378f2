// The frame of a chart with axes: its title, its legend and the plot's margins in pixels.
import type { ChartColors } from './colors';
import { commonTitle } from './titles';

/** Pixels of the title and the legend above the plot, and of the time labels and axis name under it. */
const PLOT_TOP = 72;
export const SLIDER_HEIGHT = 40;
export const SLIDER_BOTTOM = 5;
export const PLOT_BOTTOM = SLIDER_BOTTOM + SLIDER_HEIGHT + 50;
/** Pixels under a compact chart's plot: its time labels. */
export const COMPACT_BOTTOM = 24;

/** Rough width in pixels of a bold text at 13 px: wide (CJK) characters count about twice. */
export function textWidth(text: string): number {
  let width = 0;
  for (const char of text) width += char.charCodeAt(0) > 0x2e80 ? 14 : 8.5;
  return width;
}

/**
 * The title, the legend and the plot's top margin of a chart with axes. Tall: the title centred
 * above one scrolling legend row. Compact: the title at the left of the legend's row, cut to at
 * most half the width, so that the plot keeps the height.
 */
export function chartFrame(text: string, colors: ChartColors, width: number, compact: boolean) {
  if (!compact) {
    return {
      title: {
        ...commonTitle(text, colors),
        top: 4,
        textStyle: { fontSize: 14, color: colors.text, width, overflow: 'truncate' },
      },
      legend: { type: 'scroll', top: 28, left: 16, right: 16, textStyle: { color: colors.text } },
      top: PLOT_TOP,
    };
  }
  const titleWidth = Math.min(textWidth(text), width / 2);
  return {
    title: {
      text,
      left: 8,
      top: 4,
      textStyle: { fontSize: 13, color: colors.text, width: titleWidth, overflow: 'truncate' },
    },
    legend: { type: 'scroll', top: 2, left: titleWidth + 24, right: 8, textStyle: { color: colors.text } },
    // The legend's row ends at 26 px; the top value label reaches 6 px above the plot.
    top: 32,
  };
}
