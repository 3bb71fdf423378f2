// Rule-based observations over the rows of a result: speed, size, nulls, the sampling of time
// series, numeric patterns, trends and outliers. Pure and free of translations, so that a worker
// can run it on a large result; the view turns the keys into texts.
import type { CompactTable } from '@data';

import { timeMillis } from './chartData';
import { fieldStatistics, type FieldStatistics } from './results';

export type InsightType = 'suggestion' | 'pattern' | 'anomaly' | 'trend';
export type InsightSeverity = 'high' | 'medium' | 'low';

/** One observation: translation keys under "resultPanel." and the values they show. */
export interface InsightRule {
  type: InsightType;
  titleKey: string;
  descriptionKey: string;
  params: Record<string, string | number>;
  severity: InsightSeverity;
  confidence: number;
}

/** An observation as shown, with its texts. */
export interface Insight {
  type: InsightType;
  title: string;
  description: string;
  severity: InsightSeverity;
  confidence: number;
}

export interface ResultInsights<T = Insight> {
  queryIndex: number;
  queryText: string;
  insights: T[];
}

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** Row counts with thousands separators, as every insight shows them. */
export function groupThousands(value: number): string {
  return Math.round(value)
    .toString()
    .replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

function rule(
  type: InsightType,
  key: string,
  params: Record<string, string | number>,
  severity: InsightSeverity,
  confidence: number,
  descriptionKey = `${key}.description`,
  titleKey = `${key}.title`,
): InsightRule {
  return { type, titleKey, descriptionKey, params, severity, confidence };
}

function meanOf(values: ArrayLike<number>): number {
  let sum = 0;
  for (let index = 0; index < values.length; index += 1) sum += values[index] as number;
  return sum / values.length;
}

function deviationOf(values: ArrayLike<number>, mean: number): number {
  let sum = 0;
  for (let index = 0; index < values.length; index += 1) sum += ((values[index] as number) - mean) ** 2;
  return Math.sqrt(sum / values.length);
}

function numbersOf(table: CompactTable, column: number): Float64Array {
  const values = new Float64Array(table.rowCount);
  let used = 0;
  for (let row = 0; row < table.rowCount; row += 1) {
    const value = table.cell(row, column);
    if (typeof value === 'number') values[used++] = value;
  }
  return values.subarray(0, used);
}

/** How long each statement took, the run's time shared equally by the `resultCount` statements. */
function speedRules(found: InsightRule[], totalTime: number, resultCount: number): void {
  const perStatement = totalTime / Math.max(1, resultCount);
  if (perStatement > 5000) {
    found.push(rule('suggestion', 'performanceSlowApprox', { seconds: (perStatement / 1000).toFixed(2) }, 'high', 1.0));
  } else if (perStatement > 1000) {
    found.push(
      rule('suggestion', 'performanceOptimizableApprox', { seconds: (perStatement / 1000).toFixed(2) }, 'low', 0.8),
    );
  } else if (perStatement < 100) {
    found.push(rule('pattern', 'performanceExcellent', { time: perStatement.toFixed(0) }, 'low', 0.9));
  }
}

function sizeRules(found: InsightRule[], rows: number): void {
  const rowText = groupThousands(rows);
  if (rows > 50000) found.push(rule('suggestion', 'largeDataAggregationSimple', { rows: rowText }, 'high', 0.95));
  else if (rows > 10000) found.push(rule('suggestion', 'largeDatasetSimple', { rows: rowText }, 'medium', 0.85));
  else if (rows < 10) {
    found.push(
      rule(
        'pattern',
        'smallDataset',
        { rows: rowText },
        'low',
        0.7,
        'smallDatasetSimple.description',
        'smallDataset.title',
      ),
    );
  }
}

function nullRules(found: InsightRule[], stats: FieldStatistics[], rows: number): void {
  const highNull = stats.filter((field) => field.nullCount / rows > 0.5);
  const mediumNull = stats.filter((field) => field.nullCount > 0 && field.nullCount / rows > 0.2);
  if (highNull.length > 0) {
    found.push(
      rule(
        'anomaly',
        'dataQuality.highNullFields',
        { fields: highNull.map((field) => field.fieldName).join(', ') },
        'high',
        1.0,
        'dataQuality.highNullFields.descriptionShort',
      ),
    );
  } else if (mediumNull.length > 0) {
    found.push(
      rule(
        'pattern',
        'dataQuality.mediumNullFields',
        { fields: mediumNull.map((field) => field.fieldName).join(', ') },
        'medium',
        0.9,
        'dataQuality.mediumNullFields.descriptionShort',
      ),
    );
  }
  if (stats.length > 0 && stats.every((field) => field.nullCount === 0)) {
    found.push(rule('pattern', 'dataQuality.noNullFields', {}, 'low', 1.0));
  }
}

/** The span of the time column and how evenly it was sampled. */
function timeRules(found: InsightRule[], table: CompactTable, timeField: FieldStatistics, rows: number): void {
  const column = table.columnIndex(timeField.fieldName);
  const times: number[] = [];
  for (let row = 0; row < rows; row += 1) {
    const value = table.cell(row, column);
    if (value === null || value === undefined) continue;
    const time = timeMillis(value);
    if (!Number.isNaN(time)) times.push(time);
  }
  const sorted = Float64Array.from(times).sort();
  if (sorted.length >= 2) {
    const span = (sorted[sorted.length - 1] as number) - (sorted[0] as number);
    if (span > 365 * DAY) {
      found.push(
        rule('pattern', 'timeSeries.veryLongTimeSpan', { years: (span / (365 * DAY)).toFixed(1) }, 'medium', 0.95),
      );
    } else if (span > 30 * DAY) {
      found.push(
        rule(
          'pattern',
          'timeSeries.longTimeSpan',
          { days: (span / DAY).toFixed(1) },
          'medium',
          0.9,
          'timeSeries.longTimeSpan.descriptionShort',
        ),
      );
    } else if (span < HOUR) {
      found.push(rule('pattern', 'timeSeries.shortTimeSpan', { minutes: (span / MINUTE).toFixed(1) }, 'low', 0.85));
    }
  }
  if (sorted.length > 2) {
    const head = sorted.subarray(0, 100);
    const gaps = new Float64Array(head.length - 1);
    for (let index = 1; index < head.length; index += 1) {
      gaps[index - 1] = (head[index] as number) - (head[index - 1] as number);
    }
    const mean = meanOf(gaps);
    const seconds = mean / 1000;
    if (seconds < 1) {
      found.push(rule('pattern', 'timeSeries.highFrequencySampling', { ms: mean.toFixed(0) }, 'low', 0.8));
    } else if (seconds < 60) {
      found.push(rule('pattern', 'timeSeries.secondLevelSampling', { seconds: seconds.toFixed(1) }, 'low', 0.8));
    } else if (seconds < 3600) {
      found.push(rule('pattern', 'timeSeries.minuteLevelSampling', { minutes: (seconds / 60).toFixed(1) }, 'low', 0.8));
    } else if (seconds < 86400) {
      found.push(rule('pattern', 'timeSeries.hourLevelSampling', { hours: (seconds / 3600).toFixed(1) }, 'low', 0.8));
    }
    if (mean > 0) {
      const cv = deviationOf(gaps, mean) / mean;
      if (cv > 0.5) {
        found.push(rule('anomaly', 'timeSeries.unevenSampling', { cv: (cv * 100).toFixed(1) }, 'medium', 0.75));
      }
    }
  }
}

/** Zeros, negatives, constants and variation of each numeric field; the numbers read, by field. */
function numericRules(
  found: InsightRule[],
  table: CompactTable,
  numericFields: FieldStatistics[],
): Map<string, Float64Array> {
  const numbers = new Map<string, Float64Array>();
  for (const field of numericFields) {
    const values = numbersOf(table, table.columnIndex(field.fieldName));
    numbers.set(field.fieldName, values);
    if (values.length === 0) continue;
    let zeros = 0;
    let negatives = 0;
    let min = Number.POSITIVE_INFINITY;
    let max = Number.NEGATIVE_INFINITY;
    for (const value of values) {
      if (value === 0) zeros += 1;
      if (value < 0) negatives += 1;
      if (value < min) min = value;
      if (value > max) max = value;
    }
    const name = field.fieldName;
    if (zeros > values.length / 2) {
      found.push(
        rule(
          'pattern',
          'numericFields.manyZeros',
          { field: name, percent: ((zeros / values.length) * 100).toFixed(1) },
          'medium',
          0.85,
        ),
      );
    }
    if (negatives > 0 && negatives / values.length < 0.1) {
      found.push(
        rule(
          'anomaly',
          'numericFields.hasNegatives',
          { field: name, count: groupThousands(negatives), percent: ((negatives / values.length) * 100).toFixed(1) },
          'medium',
          0.7,
        ),
      );
    }
    if (max === min && values.length > 1) {
      found.push(rule('pattern', 'numericFields.constantField', { field: name, value: max }, 'low', 1.0));
    } else if (max > min) {
      const mean = meanOf(values);
      if (mean !== 0) {
        const cv = deviationOf(values, mean) / Math.abs(mean);
        if (cv > 2) {
          found.push(
            rule(
              'pattern',
              'numericFields.highVariation',
              { field: name, cv: cv.toFixed(2), min: min.toFixed(2), max: max.toFixed(2) },
              'low',
              0.8,
            ),
          );
        }
      }
    }
  }
  return numbers;
}

/** Many fields, categorical ones and identifiers. */
function shapeRules(found: InsightRule[], stats: FieldStatistics[], rows: number): void {
  if (stats.length > 20) found.push(rule('suggestion', 'tooManyFields', { count: stats.length }, 'low', 0.85));
  const categorical = stats.filter(
    (field) => field.uniqueCount > 1 && field.uniqueCount < 10 && field.dataType !== 'boolean',
  );
  if (categorical.length > 0) {
    found.push(
      rule(
        'suggestion',
        'categoricalFields',
        { fields: categorical.map((field) => field.fieldName).join(', ') },
        'low',
        0.9,
      ),
    );
  }
  if (rows > 100) {
    const identifiers = stats.filter((field) => field.uniqueCount === rows);
    if (identifiers.length > 0) {
      found.push(
        rule(
          'pattern',
          'uniqueIdentifierFields',
          { fields: identifiers.map((field) => field.fieldName).join(', ') },
          'low',
          0.95,
        ),
      );
    }
  }
}

/** Trends and outliers in the last hundred values of the first three numeric fields. */
function trendRules(found: InsightRule[], numericFields: FieldStatistics[], numbers: Map<string, Float64Array>): void {
  for (const field of numericFields.slice(0, 3)) {
    const values = numbers.get(field.fieldName) ?? new Float64Array(0);
    if (values.length <= 10) continue;
    const k = Math.min(values.length, 100);
    const tail = values.subarray(values.length - k);
    const half = Math.floor(k / 2);
    const before = meanOf(tail.subarray(0, half));
    const after = meanOf(tail.subarray(half));
    if (before !== 0) {
      const change = ((after - before) / Math.abs(before)) * 100;
      const percent = Math.abs(change).toFixed(1);
      if (Math.abs(change) > 50) {
        found.push(
          rule(
            'trend',
            change > 0 ? 'significantTrendUp' : 'significantTrendDown',
            { field: field.fieldName, percent },
            'high',
            0.85,
          ),
        );
      } else if (Math.abs(change) > 20) {
        found.push(
          rule('trend', change > 0 ? 'trendUp' : 'trendDown', { field: field.fieldName, percent }, 'medium', 0.8),
        );
      }
    }
    const mean = meanOf(tail);
    const deviation = deviationOf(tail, mean);
    let outliers = 0;
    for (const value of tail) if (Math.abs(value - mean) > 3 * deviation) outliers += 1;
    if (outliers > 0 && outliers < 0.05 * k) {
      found.push(
        rule(
          'anomaly',
          'outliers',
          { field: field.fieldName, count: outliers, percent: ((outliers / k) * 100).toFixed(1) },
          'medium',
          0.75,
        ),
      );
    }
  }
}

/**
 * The insights of one result. `totalTime` is the whole run's time in ms, shared equally by the
 * `resultCount` statements. A field whose mean is 0 has no variation or trend ratio and gets
 * neither insight.
 */
export function computeInsights(
  table: CompactTable,
  totalTime: number,
  resultCount: number,
  stats: FieldStatistics[] = fieldStatistics(table),
): InsightRule[] {
  const rows = table.rowCount;
  if (rows === 0) return [];
  const found: InsightRule[] = [];
  speedRules(found, totalTime, resultCount);
  sizeRules(found, rows);
  nullRules(found, stats, rows);
  const timeField = stats.find((field) => field.dataType === 'datetime');
  if (timeField && rows > 1) timeRules(found, table, timeField, rows);
  const numericFields = stats.filter((field) => field.dataType === 'number');
  const numbers = numericRules(found, table, numericFields);
  shapeRules(found, stats, rows);
  if (timeField && rows > 10) trendRules(found, numericFields, numbers);
  // Lowest confidence first; the sort is stable, so equal ones keep the rules' order.
  return found.sort((a, b) => a.confidence - b.confidence);
}
