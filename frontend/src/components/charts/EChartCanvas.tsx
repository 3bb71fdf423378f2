// The canvas chart library behind every option-object chart. Loaded on demand (see EChart.tsx):
// it is large and only the chart views need it.
import { BarChart, HeatmapChart, LineChart, PieChart, RadarChart, ScatterChart } from 'echarts/charts';
import {
  DataZoomComponent,
  GridComponent,
  LegendComponent,
  RadarComponent,
  TitleComponent,
  TooltipComponent,
  VisualMapComponent,
} from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { useEffect, useRef, type ReactElement } from 'react';

import type { EChartInstance, EChartProps, ZoomWindow } from './EChart';

interface ZoomEvent {
  start?: number;
  end?: number;
  batch?: { start?: number; end?: number }[];
}

/** The window of a zoom event: the slider sends it directly, the wheel and the drag in a batch. */
function zoomWindow(event: ZoomEvent, instance: echarts.ECharts): ZoomWindow {
  const source = event.batch?.[0] ?? event;
  if (typeof source.start === 'number' && typeof source.end === 'number') {
    return { start: source.start, end: source.end };
  }
  const zoom = (instance.getOption().dataZoom as ZoomEvent[] | undefined)?.[0];
  return { start: zoom?.start ?? 0, end: zoom?.end ?? 100 };
}

echarts.use([
  LineChart,
  BarChart,
  ScatterChart,
  PieChart,
  HeatmapChart,
  RadarChart,
  TitleComponent,
  TooltipComponent,
  LegendComponent,
  GridComponent,
  DataZoomComponent,
  VisualMapComponent,
  RadarComponent,
  CanvasRenderer,
]);

export function EChartCanvas({ option, className, style, onReady, onZoom, testId }: EChartProps): ReactElement {
  const element = useRef<HTMLDivElement | null>(null);
  const chart = useRef<echarts.ECharts | null>(null);
  const zoom = useRef(onZoom);
  zoom.current = onZoom;

  useEffect(() => {
    const target = element.current;
    if (!target) return undefined;
    const instance = echarts.init(target, null, { renderer: 'canvas' });
    chart.current = instance;
    instance.on('datazoom', (event) =>
      zoom.current?.(instance as unknown as EChartInstance, zoomWindow(event as ZoomEvent, instance)),
    );
    instance.on('finished', () => {
      target.dataset.chartState = 'painted';
    });
    onReady?.(instance as unknown as EChartInstance);
    const observer = new ResizeObserver(() => instance.resize());
    observer.observe(target);
    return () => {
      observer.disconnect();
      onReady?.(null);
      instance.dispose();
      chart.current = null;
    };
    // The instance lives as long as the element; later callbacks are read through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const instance = chart.current;
    const target = element.current;
    if (!instance || !target) return;
    target.dataset.chartState = 'drawing';
    // What is drawn, readable without the canvas: the series' names and point counts.
    const series = Array.isArray(option?.series) ? (option.series as { name?: unknown; data?: unknown }[]) : [];
    target.dataset.series = series.map((entry) => String(entry.name ?? '')).join('\n');
    target.dataset.points = String(
      series.reduce((sum, entry) => sum + (Array.isArray(entry.data) ? entry.data.length : 0), 0),
    );
    // Every change draws the chart from scratch: no series of an earlier option survives.
    instance.setOption(option ?? {}, { notMerge: true });
  }, [option]);

  return <div ref={element} className={className} style={style} data-testid={testId} />;
}
