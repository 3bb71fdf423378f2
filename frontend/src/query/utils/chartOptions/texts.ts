// The words a chart draws, with the page's default language for a caller that passes none.
import { secondsFormat } from '@core';

/** The texts a chart draws; the view passes them in the page's language. */
export interface ChartTexts {
  titles: Record<'line' | 'area' | 'bar' | 'scatter' | 'pie' | 'radar' | 'heatmap', string>;
  timeAxis: string;
  valueAxis: string;
  pieSeries: string;
  timePrefix: string;
  radarSeries: string;
  radarArea: string;
  heatmapSeries: string;
  unknown: string;
  count: string;
  countPrefix: string;
  sharePrefix: string;
  categoryBarSuffix: string;
  categoryPieSuffix: string;
  /** A time as local date and time. */
  formatTime: (milliseconds: number) => string;
  /** A title with the tags its series are grouped by. */
  groupedBy: (title: string, tags: string) => string;
}

const zhLocalTime = secondsFormat('zh-CN');

export const DEFAULT_CHART_TEXTS: ChartTexts = {
  titles: {
    line: '时序数据趋势',
    area: '时序数据面积图',
    bar: '时序柱状图',
    scatter: '时序散点图',
    pie: '数据分布',
    radar: '多维度雷达图',
    heatmap: '数据热力图',
  },
  timeAxis: '时间',
  valueAxis: '数值',
  pieSeries: '数据分布',
  timePrefix: '时间: ',
  radarSeries: '数据指标',
  radarArea: '当前值',
  heatmapSeries: '数值',
  unknown: '未知',
  count: '数量',
  countPrefix: '数量: ',
  sharePrefix: '占比: ',
  categoryBarSuffix: ' 分布统计',
  categoryPieSuffix: ' 分布占比',
  formatTime: (milliseconds) => zhLocalTime.format(new Date(milliseconds)),
  groupedBy: (title, tags) => `${title}（按 ${tags} 分组）`,
};
