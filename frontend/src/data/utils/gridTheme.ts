// Canvas colours of the data grid, read from the page's theme variables.
import type { Theme } from '@glideapps/glide-data-grid';

import { logger } from '@core';

/** A theme variable as a canvas colour; bare "H S% L%" triplets are wrapped in hsl(). */
export function getCssVariableColor(name: string, fallback = '#000000'): string {
  if (typeof window === 'undefined' || typeof document === 'undefined') return fallback;
  try {
    const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    if (value === '') return fallback;
    if (value.startsWith('#') || value.startsWith('rgb') || value.startsWith('hsl')) return value;
    return `hsl(${value})`;
  } catch (error) {
    logger.error('获取 CSS 变量失败:', name, error);
    return fallback;
  }
}

/** The grid's colours, and its fonts from the page's family and size in pixels (cells a pixel smaller). */
export function gridTheme(fontFamily: string, fontPx = 14): Partial<Theme> {
  const primary = getCssVariableColor('--primary', '#0066cc');
  const primaryForeground = getCssVariableColor('--primary-foreground', '#ffffff');
  const accent = getCssVariableColor('--accent', '#f0f9ff');
  const foreground = getCssVariableColor('--foreground', '#09090b');
  const mutedForeground = getCssVariableColor('--muted-foreground', '#71717a');
  const light = getCssVariableColor('--muted-foreground', '#a1a1aa');
  const background = getCssVariableColor('--background', '#ffffff');
  const muted = getCssVariableColor('--muted', '#f4f4f5');
  const border = getCssVariableColor('--border', '#e4e4e7');
  return {
    accentColor: primary,
    linkColor: primary,
    bgBubbleSelected: primary,
    accentFg: primaryForeground,
    textHeaderSelected: primaryForeground,
    accentLight: accent,
    bgHeaderHovered: accent,
    bgSearchResult: accent,
    textDark: foreground,
    textBubble: foreground,
    textHeader: foreground,
    textMedium: mutedForeground,
    bgIconHeader: mutedForeground,
    textLight: light,
    fgIconHeader: background,
    bgCell: background,
    bgBubble: background,
    bgCellMedium: muted,
    bgHeader: muted,
    bgHeaderHasFocus: muted,
    borderColor: border,
    drilldownBorder: border,
    headerFontStyle: `600 ${fontPx - 2}px`,
    baseFontStyle: `${fontPx - 1}px`,
    fontFamily,
  };
}
