// IoTDB: a timeseries under a device, and a schema template.
import { quoteIotdbNode } from '@core';
import { Plus, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import {
  Button,
  ChoiceList,
  DialogFrame,
  Field,
  FormButtons,
  Input,
  SelectField,
  plainChoices,
  type ChoiceListProps,
} from '@components';
import { notify } from '@connections';
import { useTranslation } from '@i18n';
import { IotdbApi } from '../api/iotdbApi';
import { explorerError } from '../utils/errors';
import { runWrite } from '../utils/runWrite';

// Every type the server creates a series of.
export const DATA_TYPES = [
  'BOOLEAN',
  'INT32',
  'INT64',
  'FLOAT',
  'DOUBLE',
  'TEXT',
  'STRING',
  'BLOB',
  'DATE',
  'TIMESTAMP',
] as const;
export const ENCODINGS = ['PLAIN', 'RLE', 'TS_2DIFF', 'GORILLA', 'DICTIONARY'] as const;
export const COMPRESSIONS = ['UNCOMPRESSED', 'SNAPPY', 'LZ4', 'GZIP', 'ZSTD'] as const;

type ChoiceProps = Omit<ChoiceListProps<string>, 'choices' | 'className'> & { options: readonly string[] };

/** A choice among fixed option names; the IoTDB forms' data type, encoding and compression. */
export function Choice({ options, ...list }: ChoiceProps) {
  return <ChoiceList {...list} choices={plainChoices(options)} className="h-8" />;
}

/** A labelled choice of the IoTDB forms. */
export function LabelledChoice({
  options,
  className = 'space-y-1.5',
  ...list
}: ChoiceProps & { label: string; className?: string }) {
  return <SelectField {...list} className={className} choices={plainChoices(options)} triggerClassName="h-8" />;
}

/** A timeseries' data type, encoding and compression, with the forms' defaults. */
export function useSeriesKind() {
  const [dataType, setDataType] = useState<string>('FLOAT');
  const [encoding, setEncoding] = useState<string>('PLAIN');
  const [compression, setCompression] = useState<string>('SNAPPY');
  const reset = () => {
    setDataType('FLOAT');
    setEncoding('PLAIN');
    setCompression('SNAPPY');
  };
  return { dataType, setDataType, encoding, setEncoding, compression, setCompression, reset };
}

/** The three choices of a timeseries' kind side by side; `ids` prefixes their element ids. */
export function SeriesKindFields(props: {
  kind: ReturnType<typeof useSeriesKind>;
  labels: [string, string, string];
  placeholders?: [string, string, string];
  ids?: string;
  className?: string;
}) {
  const { kind, labels, placeholders, ids, className } = props;
  const rows = [
    ['type', kind.dataType, DATA_TYPES, kind.setDataType],
    ['encoding', kind.encoding, ENCODINGS, kind.setEncoding],
    ['compression', kind.compression, COMPRESSIONS, kind.setCompression],
  ] as const;
  return (
    <div className="grid grid-cols-3 gap-2">
      {rows.map(([part, value, options, onChange], index) => (
        <LabelledChoice
          key={part}
          label={labels[index]!}
          value={value}
          options={options}
          onChange={onChange}
          {...(ids ? { id: `${ids}-${part}` } : {})}
          {...(placeholders ? { placeholder: placeholders[index]! } : {})}
          {...(className ? { className } : {})}
        />
      ))}
    </div>
  );
}

const MEASUREMENT_NAME = /^[a-zA-Z_][a-zA-Z0-9_]*$/;

export interface CreateTimeseriesDialogProps {
  open: boolean;
  onClose: () => void;
  onSuccess: () => void;
  connectionId: string;
  devicePath: string;
}

interface TimeseriesFieldsProps {
  name: string;
  onName: (name: string) => void;
  error: string | null;
  kind: ReturnType<typeof useSeriesKind>;
}

function CreateTimeseriesFields({ name, onName, error, kind }: TimeseriesFieldsProps) {
  const { t } = useTranslation('iotdb');
  return (
    <div className="space-y-3">
      <Field className="space-y-1.5" htmlFor="ts-name" label={t('dialogs.measurement_name')}>
        <Input
          id="ts-name"
          value={name}
          placeholder={t('dialogs.name_placeholder')}
          onChange={(event) => onName(event.target.value)}
          autoComplete="off"
        />
        {error && <p className="text-xs text-destructive">{error}</p>}
      </Field>
      <SeriesKindFields
        kind={kind}
        ids="ts"
        labels={[t('dialogs.data_type'), t('dialogs.encoding'), t('dialogs.compression')]}
        placeholders={[
          t('dialogs.data_type_placeholder'),
          t('dialogs.encoding_placeholder'),
          t('dialogs.compression_placeholder'),
        ]}
      />
    </div>
  );
}

export function CreateTimeseriesDialog({
  open,
  onClose,
  onSuccess,
  connectionId,
  devicePath,
}: CreateTimeseriesDialogProps) {
  const { t } = useTranslation('iotdb');
  const [name, setName] = useState('');
  const kind = useSeriesKind();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setName('');
    kind.reset();
    setError(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const submit = async () => {
    const trimmed = name.trim();
    if (!trimmed) return setError(t('dialogs.name_required'));
    if (!MEASUREMENT_NAME.test(trimmed)) return setError(t('dialogs.measurement_name_pattern'));
    const timeseriesPath = `${devicePath}.${quoteIotdbNode(trimmed)}`;
    const { dataType, encoding, compression } = kind;
    await runWrite(
      setBusy,
      () => IotdbApi.createTimeseries(connectionId, timeseriesPath, { dataType, encoding, compression }),
      {
        success: t('dialogs.timeseries_created', { path: timeseriesPath }),
        failure: (error) => t('dialogs.timeseries_failed', { error }),
      },
      () => {
        onClose();
        onSuccess();
      },
    );
  };

  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="create-timeseries-dialog"
      className="max-w-md"
      title={t('dialogs.create_timeseries')}
      description={t('dialogs.device', { device: devicePath })}
      footer={
        <FormButtons
          cancelLabel={t('dialogs.cancel')}
          onCancel={onClose}
          cancelDisabled={busy}
          submitLabel={busy ? t('dialogs.creating') : t('dialogs.create')}
          onSubmit={() => void submit()}
          busy={busy}
          testId="create-timeseries-submit"
          spinnerClassName="mr-2 h-4 w-4 animate-spin"
        />
      }
    >
      <CreateTimeseriesFields
        name={name}
        onName={(value) => (setName(value), setError(null))}
        error={error}
        kind={kind}
      />
    </DialogFrame>
  );
}

export interface TemplateRow {
  id: string;
  measurement: string;
  dataType: string;
  encoding: string;
  compression: string;
}

let rowCounter = 0;
const freshRow = (): TemplateRow => ({
  // Two rows added within one millisecond still get ids of their own.
  id: `ts-${Date.now()}-${(rowCounter += 1)}`,
  measurement: '',
  dataType: 'FLOAT',
  encoding: 'PLAIN',
  compression: 'SNAPPY',
});

/** The request of a template: its name and the rows as four parallel lists, in row order. */
export function templateRequest(name: string, rows: TemplateRow[]) {
  return {
    name: name.trim(),
    measurements: rows.map((row) => row.measurement.trim()),
    data_types: rows.map((row) => row.dataType),
    encodings: rows.map((row) => row.encoding),
    compressions: rows.map((row) => row.compression),
  };
}

/** What keeps a template from being created, as a translation key with its values; null when nothing. */
export function templateProblem(name: string, rows: TemplateRow[]): [string, Record<string, unknown>?] | null {
  const trimmed = name.trim();
  if (!trimmed) return ['template.create.emptyName'];
  // Names become path nodes of IoTDB statements: plain identifiers only.
  if (!MEASUREMENT_NAME.test(trimmed)) return ['dialogs.template_name_pattern'];
  if (rows.length === 0) return ['template.create.emptyTimeseries'];
  const bad = rows.findIndex((row) => !MEASUREMENT_NAME.test(row.measurement.trim()));
  if (bad >= 0) return ['dialogs.bad_measurement', { number: bad + 1 }];
  return null;
}

export interface TemplateCreateFormProps {
  connectionId: string;
  /** After a template was created: the form is empty again. */
  onCreated: () => void;
  onCancel: () => void;
}

/** The template's time series being edited: one row each, removed or changed in place. */
function TemplateRows({
  rows,
  setRows,
}: {
  rows: TemplateRow[];
  setRows: (update: (current: TemplateRow[]) => TemplateRow[]) => void;
}) {
  const { t } = useTranslation('iotdb');
  const update = (id: string, change: Partial<TemplateRow>) =>
    setRows((current) => current.map((row) => (row.id === id ? { ...row, ...change } : row)));
  return rows.length === 0 ? (
    <div className="rounded-md border border-dashed p-3 text-center text-xs text-muted-foreground">
      {t('template.create.noTimeseries')}
    </div>
  ) : (
    <div className="space-y-2">
      <div
        aria-hidden
        className="grid grid-cols-[1fr_7rem_7rem_8rem_2rem] gap-2 text-xs font-medium text-muted-foreground"
      >
        <span>{t('dialogs.measurement')}</span>
        <span>{t('dialogs.data_type')}</span>
        <span>{t('dialogs.encoding')}</span>
        <span>{t('dialogs.compression')}</span>
      </div>
      {rows.map((row, index) => (
        <div
          key={row.id}
          className="grid grid-cols-[1fr_7rem_7rem_8rem_2rem] items-center gap-2"
          data-testid="template-row"
        >
          <Input
            aria-label={`${t('dialogs.measurement')} ${index + 1}`}
            value={row.measurement}
            placeholder="s1"
            onChange={(event) => update(row.id, { measurement: event.target.value })}
            className="h-8"
          />
          <Choice value={row.dataType} options={DATA_TYPES} onChange={(value) => update(row.id, { dataType: value })} />
          <Choice value={row.encoding} options={ENCODINGS} onChange={(value) => update(row.id, { encoding: value })} />
          <Choice
            value={row.compression}
            options={COMPRESSIONS}
            onChange={(value) => update(row.id, { compression: value })}
          />
          <Button
            variant="ghost"
            size="icon"
            className="h-8 w-8"
            aria-label={t('template.create.removeRow')}
            onClick={() => setRows((current) => current.filter((entry) => entry.id !== row.id))}
          >
            <Trash2 className="h-4 w-4" />
          </Button>
        </div>
      ))}
    </div>
  );
}

//! The create tab of the template dialog: a name and the rows of the template's time series.
export function TemplateCreateForm({ connectionId, onCreated, onCancel }: TemplateCreateFormProps) {
  const { t } = useTranslation('iotdb');
  const [name, setName] = useState('');
  const [rows, setRows] = useState<TemplateRow[]>([]);
  const [busy, setBusy] = useState(false);

  const reset = () => {
    setName('');
    setRows([]);
  };

  const submit = async () => {
    const problem = templateProblem(name, rows);
    if (problem) {
      notify.error(t(problem[0], problem[1]));
      return;
    }
    setBusy(true);
    try {
      await IotdbApi.createTemplate(connectionId, templateRequest(name, rows));
      notify.success(t('template.create.success'));
      reset();
      onCreated();
    } catch (failure) {
      notify.error(`${t('template.create.failed')}: ${explorerError(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="space-y-3 text-sm" data-testid="template-create-form">
      <p className="text-muted-foreground">{t('template.create.description')}</p>
      <Field className="space-y-1.5" htmlFor="template-name" label={t('dialogs.template_name')}>
        <Input
          id="template-name"
          className="h-8"
          value={name}
          placeholder={t('template.create.namePlaceholder')}
          onChange={(event) => setName(event.target.value)}
          autoComplete="off"
        />
      </Field>
      <div className="flex items-center justify-between">
        <span className="font-medium">{t('template.create.timeseries', { count: rows.length })}</span>
        <Button
          variant="outline"
          size="sm"
          onClick={() => setRows((current) => [...current, freshRow()])}
          data-testid="template-add-row"
        >
          <Plus className="h-4 w-4" />
          {t('template.create.addTimeseries')}
        </Button>
      </div>
      <TemplateRows rows={rows} setRows={setRows} />
      <div className="flex justify-end gap-2">
        <FormButtons
          cancelLabel={t('dialogs.cancel')}
          cancelDisabled={busy}
          onCancel={() => {
            reset();
            onCancel();
          }}
          submitLabel={t('dialogs.create')}
          onSubmit={() => void submit()}
          busy={busy}
          testId="create-template-submit"
        />
      </div>
    </div>
  );
}
