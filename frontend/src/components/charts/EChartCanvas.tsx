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

import { markDrawn, type EChartInstance, type EChartProps, type ZoomWindow } from './chartModel';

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

/** How much one wheel notch zooms in or out. */
const WHEEL_FACTOR = 1.2;
/** The narrowest window, in percent of the axis. */
const MIN_SPAN = 0.01;

/** The option with the plot's own wheel and drag zoom switched off: the caller takes them over. */
function withoutInsideGestures(option: Record<string, unknown>): Record<string, unknown> {
  const zooms = option.dataZoom;
  if (!Array.isArray(zooms)) return option;
  return {
    ...option,
    dataZoom: zooms.map((zoom: Record<string, unknown>) =>
      zoom.type === 'inside'
        ? { ...zoom, zoomOnMouseWheel: false, moveOnMouseMove: false, moveOnMouseWheel: false }
        : zoom,
    ),
  };
}

interface PointerEvent {
  offsetX: number;
  offsetY: number;
  wheelDelta?: number;
  event?: Event;
}

/** The first zoom's window and the x axis's whole range, as an option sets them. */
function zoomStateOf(option: Record<string, unknown> | null): { window: ZoomWindow; range: [number, number] | null } {
  const zoom = (Array.isArray(option?.dataZoom) ? option.dataZoom[0] : undefined) as ZoomEvent | undefined;
  const axis = (Array.isArray(option?.xAxis) ? option.xAxis[0] : option?.xAxis) as
    { min?: unknown; max?: unknown } | undefined;
  const range: [number, number] | null =
    typeof axis?.min === 'number' && typeof axis.max === 'number' && axis.max > axis.min ? [axis.min, axis.max] : null;
  return { window: { start: zoom?.start ?? 0, end: zoom?.end ?? 100 }, range };
}

interface PointerZoom {
  /** A new option was set: its window and range. */
  reset(option: Record<string, unknown> | null): void;
  dispose(): void;
}

/**
 * Zooming with the wheel and panning by dragging inside the plot, as the chart's own inside zoom
 * does, but reported to `report` instead of applied: the caller then draws the new window's
 * points and sets the window in one update. The chart library's own gesture would update the
 * chart once for the window and the caller once more for the points, twice per frame.
 */
function handlePointerZoom(instance: echarts.ECharts, report: (window: ZoomWindow) => void): PointerZoom {
  const zr = instance.getZr();
  let state = zoomStateOf(null);
  let drag: { x: number; window: ZoomWindow; pixels: number } | null = null;
  const inPlot = (event: PointerEvent) => instance.containPixel('grid', [event.offsetX, event.offsetY]);
  const timeAt = (percent: number, range: [number, number]) => range[0] + ((range[1] - range[0]) * percent) / 100;
  const clamp = (start: number, span: number): ZoomWindow => {
    const width = Math.min(100, Math.max(MIN_SPAN, span));
    const from = Math.min(100 - width, Math.max(0, start));
    return { start: from, end: from + width, fromPointer: true };
  };
  const move = (next: ZoomWindow) => {
    if (next.start === state.window.start && next.end === state.window.end) return;
    state = { ...state, window: next };
    report(next);
  };
  const onWheel = (event: PointerEvent) => {
    const { range, window } = state;
    if (!range || !inPlot(event)) return;
    event.event?.preventDefault();
    const value = instance.convertFromPixel({ xAxisIndex: 0 }, event.offsetX) as number;
    const at = ((value - range[0]) / (range[1] - range[0])) * 100;
    const factor = (event.wheelDelta ?? 0) > 0 ? 1 / WHEEL_FACTOR : WHEEL_FACTOR;
    const span = (window.end - window.start) * factor;
    move(clamp(at - (at - window.start) * factor, span));
  };
  const onDown = (event: PointerEvent) => {
    const { range, window } = state;
    if (!range || !inPlot(event)) return;
    const left = instance.convertToPixel({ xAxisIndex: 0 }, timeAt(window.start, range)) as number;
    const right = instance.convertToPixel({ xAxisIndex: 0 }, timeAt(window.end, range)) as number;
    if (right - left > 0) drag = { x: event.offsetX, window, pixels: right - left };
  };
  const onMove = (event: PointerEvent) => {
    if (!drag) return;
    const span = drag.window.end - drag.window.start;
    move(clamp(drag.window.start - ((event.offsetX - drag.x) / drag.pixels) * span, span));
  };
  const onUp = () => {
    drag = null;
  };
  // The slider moves the window too; the next gesture starts from there.
  const onZoomed = (event: unknown) => {
    const window = zoomWindow(event as ZoomEvent, instance);
    state = { ...state, window: { start: window.start, end: window.end } };
  };
  const gestures = [
    ['mousewheel', onWheel],
    ['mousedown', onDown],
    ['mousemove', onMove],
    ['mouseup', onUp],
    ['globalout', onUp],
  ] as const;
  for (const [name, handler] of gestures) zr.on(name, handler);
  instance.on('datazoom', onZoomed);
  return {
    reset(option) {
      state = zoomStateOf(option);
      drag = null;
    },
    dispose() {
      for (const [name, handler] of gestures) zr.off(name, handler);
      instance.off('datazoom', onZoomed);
    },
  };
}

export function EChartCanvas({
  option,
  className,
  style,
  onReady,
  onZoom,
  onResize,
  testId,
}: EChartProps): ReactElement {
  const element = useRef<HTMLDivElement | null>(null);
  const chart = useRef<echarts.ECharts | null>(null);
  const zoom = useRef(onZoom);
  zoom.current = onZoom;
  const resized = useRef(onResize);
  resized.current = onResize;
  const pointer = useRef<PointerZoom | null>(null);
  // The option to draw at the next frame: options set meanwhile (the first, made before the
  // chart's width was known, and the one made for it) are drawn once, as the last of them.
  const drawn = useRef<{ option: EChartProps['option']; frame: number | null }>({ option, frame: null });

  useEffect(() => {
    const target = element.current;
    if (!target) return undefined;
    const instance = echarts.init(target, null, { renderer: 'canvas' });
    const shown: EChartInstance = instance;
    chart.current = instance;
    instance.on('datazoom', (event) => zoom.current?.(shown, zoomWindow(event as ZoomEvent, instance)));
    pointer.current = handlePointerZoom(instance, (window) => zoom.current?.(shown, window));
    instance.on('finished', () => {
      // Not painted while an option waits for its frame: this was an earlier drawing, or none.
      const drawnOption = instance.getOption() as Record<string, unknown> | undefined;
      if (drawn.current.frame !== null || !drawnOption) return;
      // The plot's top and height inside the chart, for layout checks, where the grid's margins are in pixels.
      const grid = (drawnOption.grid as { top?: unknown; bottom?: unknown }[] | undefined)?.[0];
      if (grid && typeof grid.top === 'number' && typeof grid.bottom === 'number') {
        target.dataset.plot = `${grid.top} ${instance.getHeight() - grid.top - grid.bottom}`;
      } else delete target.dataset.plot;
      target.dataset.chartState = 'painted';
    });
    onReady?.(shown);
    // The observer's first report is the size the chart was made at: no second drawing for it.
    let size = `${instance.getWidth()}x${instance.getHeight()}`;
    const observer = new ResizeObserver(() => {
      const next = `${target.clientWidth}x${target.clientHeight}`;
      if (next === size) return;
      size = next;
      instance.resize();
      resized.current?.(shown);
    });
    observer.observe(target);
    const draws = drawn.current;
    return () => {
      if (draws.frame !== null) cancelAnimationFrame(draws.frame);
      draws.frame = null;
      pointer.current?.dispose();
      pointer.current = null;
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
    const title = (option?.title as { text?: unknown } | undefined)?.text;
    target.dataset.title = typeof title === 'string' ? title : '';
    markDrawn(
      target,
      Array.isArray(option?.series) ? (option.series as { name?: unknown; data?: unknown }[]) : [],
      zoomStateOf(option).window,
    );
    drawn.current.option = option;
    if (drawn.current.frame !== null) return;
    drawn.current.frame = requestAnimationFrame(() => {
      drawn.current.frame = null;
      const next = drawn.current.option;
      // Every change draws the chart from scratch: no series of an earlier option survives.
      instance.setOption(next && zoom.current ? withoutInsideGestures(next) : (next ?? {}), { notMerge: true });
      pointer.current?.reset(zoom.current ? next : null);
    });
  }, [option]);

  return <div ref={element} className={className} style={style} data-testid={testId} />;
}
