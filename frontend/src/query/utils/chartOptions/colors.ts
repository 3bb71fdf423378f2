// The colours of the charts in the light and the dark theme, and the heatmap's scale.

export interface ChartColors {
  text: string;
  background: string;
  border: string;
  grid: string;
  tooltip: string;
  palette: readonly string[];
}

const PALETTE = ['#3b82f6', '#10b981', '#f59e0b', '#ef4444', '#8b5cf6', '#06b6d4', '#84cc16', '#f97316'];

export const CHART_COLORS: Record<'light' | 'dark', ChartColors> = {
  light: {
    text: '#09090b',
    background: '#ffffff',
    border: '#e4e4e7',
    grid: '#f1f5f9',
    tooltip: '#ffffff',
    palette: PALETTE,
  },
  dark: {
    text: '#e4e4e7',
    background: '#020817',
    border: '#27272a',
    grid: '#27272a',
    tooltip: '#1f2937',
    palette: PALETTE,
  },
};

export const HEATMAP_COLORS = [
  '#313695',
  '#4575b4',
  '#74add1',
  '#abd9e9',
  '#e0f3f8',
  '#ffffbf',
  '#fee090',
  '#fdae61',
  '#f46d43',
  '#d73027',
  '#a50026',
];
