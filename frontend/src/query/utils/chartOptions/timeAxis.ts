// The time axis of a time-series chart, its labels' form and its zoom.
import type { ChartColors } from './colors';
import { SLIDER_BOTTOM, SLIDER_HEIGHT } from './frame';
import type { ChartOption } from './input';
import type { ChartTexts } from './texts';

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

/** The time axis's label form for a span of `span` ms over `rows` rows. */
export function timeLabelForm(span: number, rows: number): string {
  if (rows < 2 || span < HOUR) return '{HH}:{mm}:{ss}';
  if (span < DAY) return '{HH}:{mm}';
  if (span < 7 * DAY) return '{MM}-{dd} {HH}:{mm}';
  if (span < 30 * DAY) return '{MM}-{dd}';
  return '{yyyy}-{MM}-{dd}';
}

/** The time axis over the whole `extent` of the series. */
export function timeAxisOption(
  extent: [number, number] | null,
  rowCount: number,
  compact: boolean,
  colors: ChartColors,
  texts: ChartTexts,
): ChartOption {
  const span = extent ? extent[1] - extent[0] : 0;
  return {
    type: 'time',
    name: texts.timeAxis,
    // Under the labels, centred (at the axis's end of a tall chart it was cut off at the edge);
    // a compact chart keeps it at the end, in a right margin made for it.
    nameLocation: compact ? 'end' : 'middle',
    nameGap: compact ? 8 : 26,
    nameTextStyle: { color: colors.text },
    // Fixed to the whole range: the drawn points change with the zoom, the axis must not.
    ...(extent ? { min: extent[0], max: extent[1] } : {}),
    axisLabel: { formatter: timeLabelForm(span, rowCount), color: colors.text, hideOverlap: true },
    axisLine: { lineStyle: { color: colors.border } },
  };
}

/** The zoom by wheel and drag, and the slider under a tall chart. */
export function timeDataZoom(compact: boolean, whole: boolean, colors: ChartColors): ChartOption[] {
  return [
    { type: 'inside', start: 0, end: 100, zoomOnMouseWheel: true, moveOnMouseMove: true, filterMode: 'none' },
    {
      type: 'slider',
      // A compact chart zooms with the wheel and drags alone: the slider would take a third of it.
      show: !compact,
      start: 0,
      end: 100,
      height: SLIDER_HEIGHT,
      bottom: SLIDER_BOTTOM,
      filterMode: 'none',
      textStyle: { color: colors.text },
      // The slider's shadow would follow the zoomed window's points, not the whole series.
      showDataShadow: whole,
    },
  ];
}
