// The category charts: how often each text of a column occurs, as bars or as a pie.
import type { CompactTable } from '@data';

import type { ChartColors } from './colors';
import { aliasOf, type ChartInput } from './input';
import type { ChartTexts } from './texts';
import { commonTitle } from './titles';
import { escapeHtml, tooltipStyle } from './tooltips';

/** How often each text of `field` occurs, most frequent first. */
export function categoryCounts(table: CompactTable, field: string, unknown: string): [string, number][] {
  const column = table.columnIndex(field);
  const counts = new Map<string, number>();
  for (let row = 0; row < table.rowCount; row += 1) {
    const value = table.cell(row, column);
    const key = value === null || value === undefined || value === '' ? unknown : String(value);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1]);
}

function categoryTooltip(texts: ChartTexts, rows: number) {
  return (params: { name: string; value: number }) =>
    `${escapeHtml(params.name)}<br/>${escapeHtml(texts.countPrefix)}${params.value}<br/>` +
    `${escapeHtml(texts.sharePrefix)}${((params.value / rows) * 100).toFixed(2)}%`;
}

export function categoryBarOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const rows = input.data.rowCount;
  if (!input.categoryField || rows === 0) return null;
  const counts = categoryCounts(input.data, input.categoryField, texts.unknown).slice(0, 50);
  const name = aliasOf(input, input.categoryField);
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    title: commonTitle(input.customTitle || `${name}${texts.categoryBarSuffix}`, colors),
    tooltip: { trigger: 'item', ...tooltipStyle(colors), formatter: categoryTooltip(texts, rows) },
    grid: { left: '3%', right: '4%', bottom: '15%', top: '22%', containLabel: true },
    xAxis: {
      type: 'category',
      data: counts.map(([key]) => key),
      axisLabel: { rotate: 45, interval: 0, color: colors.text },
      axisLine: { lineStyle: { color: colors.border } },
    },
    yAxis: {
      type: 'value',
      name: texts.count,
      axisLabel: { color: colors.text },
      splitLine: { lineStyle: { type: 'dashed', color: colors.grid } },
    },
    series: [
      {
        name,
        type: 'bar',
        data: counts.map(([key, count]) => ({ name: key, value: count })),
        itemStyle: { borderRadius: [4, 4, 0, 0] },
        label: { show: true, position: 'top', color: colors.text },
      },
    ],
  };
}

export function categoryPieOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const rows = input.data.rowCount;
  if (!input.categoryField || rows === 0) return null;
  const counts = categoryCounts(input.data, input.categoryField, texts.unknown).slice(0, 20);
  const name = aliasOf(input, input.categoryField);
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    title: commonTitle(input.customTitle || `${name}${texts.categoryPieSuffix}`, colors),
    tooltip: { trigger: 'item', ...tooltipStyle(colors), formatter: categoryTooltip(texts, rows) },
    legend: { type: 'scroll', orient: 'vertical', right: 10, top: 'middle', textStyle: { color: colors.text } },
    series: [
      {
        name,
        type: 'pie',
        radius: ['40%', '70%'],
        center: ['40%', '50%'],
        label: { formatter: '{b}: {d}%', color: colors.text },
        data: counts.map(([key, count]) => ({ name: key, value: count })),
      },
    ],
  };
}
