// The charts of one row's values: a pie of its fields and a radar of them against their largest.
import type { CompactTable } from '@data';

import { timeMillis } from '../chartData';

import type { ChartColors } from './colors';
import { aliasOf, type ChartInput } from './input';
import type { ChartTexts } from './texts';
import { commonTitle } from './titles';
import { fillTemplate, tooltipStyle } from './tooltips';

function clampRow(index: number, rows: number): number {
  if (!Number.isFinite(index)) return rows - 1;
  return Math.min(rows - 1, Math.max(0, Math.floor(index)));
}

function rowTime(input: ChartInput, row: number): number {
  if (!input.timeColumn) return Number.NaN;
  return timeMillis(input.data.cell(row, input.data.columnIndex(input.timeColumn)));
}

/** The chart's title, with the time of the row it draws as its subtitle when the row has one. */
function rowTitle(input: ChartInput, row: number, text: string, colors: ChartColors, texts: ChartTexts) {
  const time = rowTime(input, row);
  return commonTitle(text, colors, Number.isNaN(time) ? undefined : `${texts.timePrefix}${texts.formatTime(time)}`);
}

function numberAt(table: CompactTable, row: number, field: string): number {
  const value = table.cell(row, table.columnIndex(field));
  return typeof value === 'number' ? value : 0;
}

export function pieOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const rows = input.data.rowCount;
  if (input.selectedFields.length === 0 || rows === 0) return null;
  const row = clampRow(input.timeIndex, rows);
  const slices = input.selectedFields
    .map((field) => ({ name: aliasOf(input, field), value: Math.abs(numberAt(input.data, row, field)) }))
    .filter((slice) => slice.value !== 0);
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    title: rowTitle(input, row, input.customTitle || texts.titles.pie, colors, texts),
    tooltip: {
      trigger: 'item',
      ...tooltipStyle(colors),
      formatter: (params: { seriesName: string; name: string; value: number; percent: number }) =>
        fillTemplate('{a} <br/>{b}: {c} ({d}%)', {
          a: params.seriesName,
          b: params.name,
          c: params.value,
          d: params.percent,
        }),
    },
    legend: { type: 'scroll', orient: 'vertical', right: 10, top: 'middle', textStyle: { color: colors.text } },
    series: [
      {
        name: texts.pieSeries,
        type: 'pie',
        radius: ['40%', '70%'],
        center: ['40%', '50%'],
        label: { formatter: '{b}: {d}%', color: colors.text },
        data: slices,
      },
    ],
  };
}

export function radarOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const table = input.data;
  const rows = table.rowCount;
  if (input.selectedFields.length === 0 || rows === 0) return null;
  const row = clampRow(input.timeIndex, rows);
  const indicator = input.selectedFields.map((field) => {
    const column = table.columnIndex(field);
    let largest = 0;
    for (let index = 0; index < rows; index += 1) {
      const value = table.cell(index, column);
      if (typeof value === 'number' && Math.abs(value) > largest) largest = Math.abs(value);
    }
    return { name: aliasOf(input, field), max: largest === 0 ? 1 : largest * 1.2 };
  });
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    title: rowTitle(input, row, input.customTitle || texts.titles.radar, colors, texts),
    tooltip: { trigger: 'item', ...tooltipStyle(colors) },
    radar: {
      indicator,
      shape: 'polygon',
      splitNumber: 5,
      center: ['50%', '55%'],
      radius: '65%',
      axisName: { color: colors.text },
      splitArea: { show: true, areaStyle: { color: ['transparent', colors.grid] } },
      splitLine: { lineStyle: { color: colors.border } },
      axisLine: { lineStyle: { color: colors.border } },
    },
    series: [
      {
        name: texts.radarSeries,
        type: 'radar',
        data: [
          {
            name: texts.radarArea,
            value: input.selectedFields.map((field) => Math.abs(numberAt(table, row, field))),
            areaStyle: { opacity: 0.3 },
          },
        ],
      },
    ],
  };
}
