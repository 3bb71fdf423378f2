// What the import dialog's form holds: the target, the format and its settings, the text or file,
// the CSV as the back end previews it with the kinds the user gave its columns, and row times.
import { useCallback, useEffect, useState } from 'react';

import {
  ImportApi,
  type CsvPreview,
  type ImportFormat,
  type ImportPrecision,
  type RowTimes,
} from '../../api/importApi';
import { importFailureText } from '../../utils/importErrors';
import {
  previewColumns,
  suggestedTimeColumn,
  timeColumnUnit,
  type ColumnKind,
  type PreviewColumn,
} from '../../utils/importPreview';
import type { SeparatorChoice } from '../ImportPreview';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

/** Records the preview shows below the header. */
const PREVIEW_ROWS = 5;

export interface ChosenFile {
  path: string;
  name: string;
}

/** The CSV as the back end reads it, asked again shortly after each change of the text, the file or the separator. */
function useCsvPreview(
  open: boolean,
  csv: boolean,
  file: ChosenFile | null,
  data: string,
  separator: SeparatorChoice | null,
  t: Translate,
) {
  const [preview, setPreview] = useState<CsvPreview | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  useEffect(() => {
    setPreviewError(null);
    if (!open || !csv || (!file && data.trim() === '')) return setPreview(null);
    let gone = false;
    const source = file ? { path: file.path } : { text: data };
    const timer = setTimeout(() => {
      ImportApi.previewCsv(source, separator ?? undefined, PREVIEW_ROWS + 1).then(
        (answer) => !gone && setPreview(answer),
        (failure) => {
          if (gone) return;
          setPreview(null);
          setPreviewError(importFailureText(failure, t));
        },
      );
    }, 300);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [open, csv, file, data, separator, t]);
  return { preview, setPreview, previewError, setPreviewError };
}

/** The preview's columns with the user's kinds over the ones their cells suggest. */
function previewModel(preview: CsvPreview | null, hasHeader: boolean, kinds: Record<number, ColumnKind>) {
  const records = preview?.rows ?? [];
  const previewRows = (hasHeader ? records.slice(1) : records).slice(0, PREVIEW_ROWS);
  const autoColumns = preview ? previewColumns(records, hasHeader) : [];
  const columns: PreviewColumn[] = autoColumns.map((column, index) => ({
    ...column,
    kind: kinds[index] ?? column.kind,
  }));
  return {
    records,
    previewRows,
    columns,
    kindsChanged: columns.some((column, index) => column.kind !== autoColumns[index]?.kind),
    suggestion: preview ? suggestedTimeColumn(columns, previewRows) : null,
    timeUnit: preview ? timeColumnUnit(columns, previewRows) : null,
    timed: columns.some((column) => column.kind === 'time'),
  };
}

/** The form's own fields, each with its setter. */
function useFormFields(iotdb: boolean) {
  const [format, setFormat] = useState<ImportFormat>(iotdb ? 'csv' : 'line_protocol');
  const [precision, setPrecision] = useState<ImportPrecision>('ns');
  const [hasHeader, setHasHeader] = useState(true);
  const [data, setData] = useState('');
  const [file, setFile] = useState<ChosenFile | null>(null);
  const [targetDatabase, setTargetDatabase] = useState('');
  const [measurement, setMeasurement] = useState('');
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [touched, setTouched] = useState(false);
  const [precisionChosen, setPrecisionChosen] = useState(false);
  const [separator, setSeparator] = useState<SeparatorChoice | null>(null);
  const [kinds, setKinds] = useState<Record<number, ColumnKind>>({});
  const [rowTimesOn, setRowTimesOn] = useState(false);
  const [rowStep, setRowStep] = useState('1');
  const [rowStart, setRowStart] = useState('');
  // A new opening or target starts the form again.
  const reset = useCallback(
    (database: string | undefined, table: string | undefined) => {
      setFormat(iotdb ? 'csv' : 'line_protocol');
      setPrecision('ns');
      setPrecisionChosen(false);
      setSeparator(null);
      setKinds({});
      setRowTimesOn(false);
      setRowStep('1');
      setRowStart('');
      setHasHeader(true);
      setData('');
      setFile(null);
      setTargetDatabase(database ?? '');
      setMeasurement(table ?? '');
      setFieldError(null);
      setTouched(false);
    },
    [iotdb],
  );
  const texts = { data, setData, targetDatabase, setTargetDatabase, measurement, setMeasurement, touched, setTouched };
  const rows = { rowTimesOn, setRowTimesOn, rowStep, setRowStep, rowStart, setRowStart, kinds, setKinds };
  const settings = { format, setFormat, precision, setPrecision, precisionChosen, setPrecisionChosen };
  return {
    ...texts,
    ...rows,
    ...settings,
    hasHeader,
    setHasHeader,
    file,
    setFile,
    separator,
    setSeparator,
    fieldError,
    setFieldError,
    reset,
  };
}

export type ImportForm = ReturnType<typeof useImportForm>;

export function useImportForm(
  open: boolean,
  iotdb: boolean,
  database: string | undefined,
  table: string | undefined,
  t: Translate,
) {
  const fields = useFormFields(iotdb);
  const { format, file, data, separator, hasHeader, kinds, precisionChosen, rowStep, rowStart, rowTimesOn } = fields;
  const csv = !iotdb && format === 'csv';
  const { preview, setPreview, previewError, setPreviewError } = useCsvPreview(open, csv, file, data, separator, t);

  const { reset, setPrecision, setKinds } = fields;
  useEffect(() => {
    if (!open) return;
    reset(database, table);
    setPreview(null);
    setPreviewError(null);
  }, [open, database, table, iotdb, reset, setPreview, setPreviewError]);

  const model = previewModel(preview, hasHeader, kinds);
  // A time column of whole numbers gives its unit until the user chooses one.
  useEffect(() => {
    if (model.timeUnit && !precisionChosen) setPrecision(model.timeUnit);
  }, [model.timeUnit, precisionChosen, setPrecision]);
  // A new header starts from the kinds its cells suggest.
  const headerKey = preview ? `${hasHeader}|${preview.separator}|${(model.records[0] ?? []).join('\u0000')}` : '';
  useEffect(() => setKinds({}), [headerKey, setKinds]);
  const offerRowTimes = !iotdb && (format === 'json' || (csv && preview !== null && !model.timed));
  const step = Number(rowStep);
  const rowTimes: RowTimes | undefined = offerRowTimes && rowTimesOn ? { step, start: rowStart.trim() } : undefined;

  return { ...fields, ...model, iotdb, csv, preview, previewError, offerRowTimes, step, rowTimes };
}
