// What the chart view computes beside its controls: the local time format, the chart's texts,
// the zoomed window drawn again from the full columns, and the PNG export.
import { useCallback, useMemo, useRef } from 'react';

import { chooseSaveTarget, deliverSavedFile, FileApi, logger, secondsFormat, userErrorText } from '@core';
import { markDrawn, type EChartInstance, type ZoomWindow } from '@components';
import { useTranslation } from '@i18n';

import type { timeSeriesColumns } from '../../utils/chartData';
import { PointBuffers, seriesPointsInto, type ChartTexts, type ChartType } from '../../utils/chartOptions';
import { notify } from '../../utils/notify';

type Translate = ReturnType<typeof useTranslation>['t'];
type Series = ReturnType<typeof timeSeriesColumns>;

function pngFileName(): string {
  return `chart_${new Date().toISOString().slice(0, 19).replace(/:/g, '-')}.png`;
}

/** Times in the page's language, to the second. */
export function useLocalTime(language: string): (milliseconds: number) => string {
  return useMemo(() => {
    const format = secondsFormat(language || 'en-US');
    return (milliseconds: number) => format.format(new Date(milliseconds));
  }, [language]);
}

export function useChartTexts(localTime: (milliseconds: number) => string): ChartTexts {
  const { t } = useTranslation('query');
  return useMemo<ChartTexts>(
    () => ({
      titles: {
        line: t('resultPanel.visualization.defaultTitles.line'),
        area: t('resultPanel.visualization.defaultTitles.area'),
        bar: t('resultPanel.visualization.defaultTitles.bar'),
        scatter: t('resultPanel.visualization.defaultTitles.scatter'),
        pie: t('resultPanel.visualization.defaultTitles.pie'),
        radar: t('resultPanel.visualization.defaultTitles.radar'),
        heatmap: t('resultPanel.visualization.defaultTitles.heatmap'),
      },
      timeAxis: t('resultPanel.visualization.axis.time'),
      valueAxis: t('resultPanel.visualization.axis.value'),
      pieSeries: t('resultPanel.visualization.series.distribution'),
      timePrefix: t('resultPanel.visualization.series.timePrefix'),
      radarSeries: t('resultPanel.visualization.series.radar'),
      radarArea: t('resultPanel.visualization.series.currentValue'),
      heatmapSeries: t('resultPanel.visualization.axis.value'),
      unknown: t('resultPanel.visualization.series.unknown'),
      count: t('resultPanel.visualization.series.count'),
      countPrefix: t('resultPanel.visualization.series.countPrefix'),
      sharePrefix: t('resultPanel.visualization.series.sharePrefix'),
      categoryBarSuffix: t('resultPanel.visualization.series.categoryBarSuffix'),
      categoryPieSuffix: t('resultPanel.visualization.series.categoryPieSuffix'),
      formatTime: localTime,
      groupedBy: (title, tags) => t('resultPanel.visualization.groupedBy', { title, tags }),
    }),
    [t, localTime],
  );
}

/** Draws the zoomed window again from the full columns. */
export function useChartZoom(series: Series | null, chartType: ChartType, plotWidth: number, maxPoints: number) {
  // The zoomed window drawn again from the full columns, so that zooming in shows every point;
  // once per frame, however many zoom events the wheel sent meanwhile.
  const pendingZoom = useRef<{ instance: EChartInstance; window: ZoomWindow } | null>(null);
  const buffers = useRef<PointBuffers | null>(null);
  return useCallback(
    (instance: EChartInstance, window: ZoomWindow) => {
      if (!series?.extent) return;
      const scheduled = pendingZoom.current !== null;
      // A window moved by the pointer must still be set if the slider moved it again since.
      const fromPointer = Boolean(window.fromPointer || pendingZoom.current?.window.fromPointer);
      pendingZoom.current = { instance, window: { ...window, fromPointer } };
      if (scheduled) return;
      requestAnimationFrame(() => {
        const pending = pendingZoom.current;
        pendingZoom.current = null;
        if (!pending || !series.extent) return;
        const [first, last] = series.extent;
        const span = last - first;
        const from = first + (span * pending.window.start) / 100;
        const to = first + (span * pending.window.end) / 100;
        const points = seriesPointsInto(
          series,
          chartType,
          from,
          to,
          plotWidth,
          (buffers.current ??= new PointBuffers()),
          maxPoints,
        );
        const { start, end } = pending.window;
        pending.instance.setOption(
          {
            // Flat [time, value, ...] arrays: the chart takes them without copying each point.
            series: points.map((data) =>
              chartType === 'line' ? { data, showSymbol: data.length / 2 <= 400 } : { data },
            ),
            // After the wheel or a drag the window moves with its points, in the same update.
            ...(pending.window.fromPointer
              ? {
                  dataZoom: [
                    { start, end },
                    { start, end },
                  ],
                }
              : {}),
          },
          { lazyUpdate: true, silent: true },
        );
        markDrawn(
          pending.instance.getDom(),
          points.map((data, index) => ({ name: series.series[index]?.name, data })),
          pending.window,
        );
      });
    },
    [series, chartType, plotWidth, maxPoints],
  );
}

/** Saves the chart as a PNG where the user chose. */
export async function exportChartPng(instance: EChartInstance | null, drawn: boolean, t: Translate): Promise<void> {
  if (!drawn) {
    notify('error', t('resultPanel.chartNotFound'));
    return;
  }
  if (!instance) {
    notify('error', t('resultPanel.echartsNotFound'));
    return;
  }
  try {
    const url = instance.getDataURL({ type: 'png', pixelRatio: 2, backgroundColor: '#fff' });
    // A dialog that cannot be shown is a failure shown to the user, not a cancel.
    const answer = await chooseSaveTarget(pngFileName(), [
      { name: t('resultPanel.visualization.pngFilter'), extensions: ['png'] },
    ]);
    if (!answer) return;
    // The data URL already carries the PNG's bytes as Base64.
    await FileApi.writeBinary(answer.path, url.slice(url.indexOf(',') + 1));
    deliverSavedFile(answer);
    notify('success', t('resultPanel.chartExported'));
  } catch (error) {
    logger.error('❌ [ResultChartView] 图表导出失败:', error);
    notify('error', `${t('resultPanel.chartExportFailed')}: ${userErrorText(error, 'plain')}`);
  }
}
