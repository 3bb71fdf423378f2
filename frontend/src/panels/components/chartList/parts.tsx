import { AreaChart, BarChart3, LineChart, PieChart } from 'lucide-react';
import type { ReactElement } from 'react';

import { EChart } from '@components';
import { showMessage } from '@core';

import { themedOption, type SavedChart, type SavedChartType } from '../../utils/chartList';
import { shortDateTime } from '../../utils/shortDate';

export const TYPE_ICONS: Record<SavedChartType, ReactElement> = {
  line: <LineChart className="h-4 w-4" />,
  bar: <BarChart3 className="h-4 w-4" />,
  pie: <PieChart className="h-4 w-4" />,
  area: <AreaChart className="h-4 w-4" />,
};

export function shortDate(date: Date, language: string): string {
  return Number.isNaN(date.getTime()) ? '' : shortDateTime(date, language);
}

export function notify(type: 'success' | 'error', text: string): void {
  showMessage[type](text, undefined, 'visualization');
}

export function SavedChartCanvas({ chart, height, dark }: { chart: SavedChart; height: number; dark: boolean }) {
  if (!chart.options) {
    return (
      <div className="flex items-center justify-center text-muted-foreground" style={{ height }}>
        {TYPE_ICONS[chart.type]}
      </div>
    );
  }
  return <EChart option={themedOption(chart.options, dark)} style={{ height }} testId="saved-chart-canvas" />;
}
