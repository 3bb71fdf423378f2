// The dialogs that show what a tree action fetched (tables, statistics, a preview, tag values,
// devices, device and timeseries details, and any other answer as a list of its entries), and the
// IoTDB device form.
import { Check, Copy, Loader2 } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';

import {
  Badge,
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  ScrollArea,
} from '@components';
import { writeToClipboard } from '@core';
import { notify } from '@connections';
import { useTranslation } from '@i18n';

import { IotdbApi } from '../api/iotdbApi';
import { explorerError } from '../utils/errors';
import { Choice, COMPRESSIONS, DATA_TYPES, ENCODINGS } from './IotdbDialogs';

/** Large counts as 1.23M or 4.56K; smaller ones as they are. */
export function compactNumber(value: number): string {
  if (!Number.isFinite(value)) return '0';
  if (Math.abs(value) >= 1_000_000) return `${(value / 1_000_000).toFixed(2)}M`;
  if (Math.abs(value) >= 1_000) return `${(value / 1_000).toFixed(2)}K`;
  return String(value);
}

function Shell({
  open,
  onClose,
  title,
  description,
  children,
  testId,
  footer,
  wide,
}: {
  open: boolean;
  onClose: () => void;
  title: string;
  description?: string;
  children: ReactNode;
  testId: string;
  footer?: ReactNode;
  wide?: boolean;
}) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className={wide ? 'max-w-4xl' : 'max-w-xl'} data-testid={testId}>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          {description !== undefined && <DialogDescription className="break-all">{description}</DialogDescription>}
        </DialogHeader>
        {children}
        <DialogFooter>
          {footer}
          <Button variant="outline" onClick={onClose}>
            {t('dialogs.close')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function NameList({
  names,
  search,
  onSearch,
  placeholder,
  empty,
  noMatch,
  showing,
  mono,
}: {
  names: readonly string[];
  search: string;
  onSearch: (text: string) => void;
  placeholder: string;
  empty: string;
  noMatch: string;
  /** The footer, given the shown and the total count. */
  showing: (shown: number, total: number) => string;
  mono?: boolean;
}) {
  const shown = names.filter((name) => name.toLowerCase().includes(search.trim().toLowerCase()));
  return (
    <div className="space-y-2">
      <Input value={search} onChange={(event) => onSearch(event.target.value)} placeholder={placeholder} />
      <ScrollArea className="h-[400px] rounded-md border">
        {shown.length === 0 ? (
          <div className="p-6 text-center text-sm text-muted-foreground">{search ? noMatch : empty}</div>
        ) : (
          <ul className="divide-y" data-testid="name-list">
            {shown.map((name, index) => (
              <li key={name} className="flex items-center gap-2 px-3 py-1.5 text-sm">
                <Badge variant="secondary" className="w-10 justify-center">
                  {index + 1}
                </Badge>
                <span className={mono ? 'break-all font-mono' : 'break-all'}>{name}</span>
              </li>
            ))}
          </ul>
        )}
      </ScrollArea>
      <span className="text-xs text-muted-foreground" data-testid="name-list-footer">
        {showing(shown.length, names.length)}
      </span>
    </div>
  );
}

// A searchable list of names in a dialog; the search resets each time it closes.
function NameListDialog({
  open,
  onClose,
  testId,
  title,
  description,
  names,
  labels,
  mono,
}: {
  open: boolean;
  onClose: () => void;
  testId: string;
  title: string;
  description: string;
  names: string[];
  labels: { placeholder: string; empty: string; noMatch: string; showing: (shown: number, total: number) => string };
  mono?: boolean;
}) {
  const [search, setSearch] = useState('');
  const close = () => {
    setSearch('');
    onClose();
  };
  return (
    <Shell open={open} onClose={close} testId={testId} title={title} description={description}>
      <NameList names={names} search={search} onSearch={setSearch} {...labels} mono={mono} />
    </Shell>
  );
}

export function TableListDialog({
  open,
  onClose,
  database,
  tables,
}: {
  open: boolean;
  onClose: () => void;
  database: string;
  tables: string[];
}) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <NameListDialog
      open={open}
      onClose={onClose}
      testId="table-list-dialog"
      title={t('dialogs.tableList.title')}
      description={t('dialogs.tableList.description', { database, count: tables.length })}
      names={tables}
      labels={{
        placeholder: t('dialogs.tableList.search'),
        empty: t('dialogs.tableList.empty'),
        noMatch: t('dialogs.tableList.noMatch'),
        showing: (shown, total) => t('dialogs.tableList.showing', { shown, total }),
      }}
    />
  );
}

export function DeviceListDialog({
  open,
  onClose,
  storageGroup,
  devices,
}: {
  open: boolean;
  onClose: () => void;
  storageGroup: string;
  devices: string[];
}) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <NameListDialog
      open={open}
      onClose={onClose}
      testId="device-list-dialog"
      title={t('deviceList.title')}
      description={t('deviceList.description', { storageGroup, count: devices.length })}
      names={devices}
      labels={{
        placeholder: t('deviceList.searchPlaceholder'),
        empty: t('deviceList.noDevices'),
        noMatch: t('deviceList.noMatch'),
        showing: (shown, total) => t('deviceList.showing', { shown, total }),
      }}
      mono
    />
  );
}

function StatCard({ title, value, caption }: { title: string; value: ReactNode; caption?: string }) {
  return (
    <Card>
      <CardHeader className="pb-1">
        <CardTitle className="text-xs font-medium text-muted-foreground">{title}</CardTitle>
      </CardHeader>
      <CardContent>
        <div className="text-xl font-semibold">{value}</div>
        {caption && <div className="text-xs text-muted-foreground">{caption}</div>}
      </CardContent>
    </Card>
  );
}

export interface TableStats {
  type?: string;
  totalRecords?: number;
  seriesCount?: number;
  fieldCount?: number;
  tagCount?: number;
  firstRecord?: string;
  lastRecord?: string;
  firstTimestamp?: string | null;
  lastTimestamp?: string | null;
  dataSpan?: string;
  estimatedSize?: string;
  retentionPolicy?: string;
}

export function TableStatisticsDialog({
  open,
  onClose,
  database,
  table,
  stats,
}: {
  open: boolean;
  onClose: () => void;
  database: string;
  table: string;
  stats: TableStats | null;
}) {
  const { t } = useTranslation('databaseExplorer');
  if (!stats) return null;
  const first = stats.firstRecord ?? stats.firstTimestamp;
  const last = stats.lastRecord ?? stats.lastTimestamp;
  let body: ReactNode;
  if (stats.type === 'InfluxDB') {
    body = (
      <div className="space-y-3">
        <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
          <StatCard
            title={t('dialogs.stats.totalRecords')}
            value={compactNumber(stats.totalRecords ?? 0)}
            caption={t('dialogs.stats.totalRecordsCaption')}
          />
          <StatCard
            title={t('dialogs.stats.seriesCount')}
            value={compactNumber(stats.seriesCount ?? 0)}
            caption={t('dialogs.stats.seriesCaption')}
          />
          <StatCard
            title={t('dialogs.stats.fieldCount')}
            value={compactNumber(stats.fieldCount ?? 0)}
            caption={t('dialogs.stats.fieldCaption')}
          />
          <StatCard
            title={t('dialogs.stats.tagCount')}
            value={compactNumber(stats.tagCount ?? 0)}
            caption={t('dialogs.stats.tagCaption')}
          />
        </div>
        {(first || last) && (
          <Card>
            <CardHeader className="pb-1">
              <CardTitle className="text-sm">{t('dialogs.stats.timeRange')}</CardTitle>
            </CardHeader>
            <CardContent className="space-y-1 text-sm">
              {first && (
                <div>
                  {t('dialogs.stats.firstRecord')} <span className="font-mono">{first}</span>
                </div>
              )}
              {last && (
                <div>
                  {t('dialogs.stats.lastRecord')} <span className="font-mono">{last}</span>
                </div>
              )}
              {stats.dataSpan && (
                <div>
                  {t('dialogs.stats.dataSpan')} {stats.dataSpan}
                </div>
              )}
            </CardContent>
          </Card>
        )}
        {stats.estimatedSize && (
          <Card>
            <CardHeader className="pb-1">
              <CardTitle className="text-sm">{t('dialogs.stats.storage')}</CardTitle>
            </CardHeader>
            <CardContent className="space-y-1 text-sm">
              <div>
                {t('dialogs.stats.estimatedSize')} {stats.estimatedSize}
              </div>
              {stats.retentionPolicy && (
                <div>
                  {t('dialogs.stats.retentionPolicy')} {stats.retentionPolicy}
                </div>
              )}
            </CardContent>
          </Card>
        )}
      </div>
    );
  } else if (stats.type === 'IoTDB') {
    body = (
      <StatCard
        title={t('dialogs.stats.totalRecords')}
        value={compactNumber(stats.totalRecords ?? 0)}
        caption={t('dialogs.stats.iotdbCaption')}
      />
    );
  } else body = <div className="text-sm text-muted-foreground">{t('dialogs.stats.none')}</div>;
  return (
    <Shell
      open={open}
      onClose={onClose}
      testId="table-statistics-dialog"
      title={t('dialogs.stats.title')}
      description={t('dialogs.stats.description', { database, table })}
    >
      {body}
    </Shell>
  );
}

export function DataPreviewDialog({
  open,
  onClose,
  database,
  table,
  data,
}: {
  open: boolean;
  onClose: () => void;
  database: string;
  table: string;
  data: { columns: string[]; data: unknown[][] } | null;
}) {
  const { t } = useTranslation('databaseExplorer');
  if (!data) return null;
  const rows = data.data ?? [];
  const cell = (value: unknown): ReactNode => {
    if (value === null || value === undefined) return <i className="text-muted-foreground">null</i>;
    if (typeof value === 'object') return <code className="text-xs">{JSON.stringify(value)}</code>;
    return String(value);
  };
  return (
    <Shell
      open={open}
      onClose={onClose}
      wide
      testId="data-preview-dialog"
      title={t('dialogs.preview.title')}
      description={t('dialogs.preview.description', { database, table, count: rows.length })}
    >
      <div className="flex items-center gap-2 text-sm font-medium">
        {t('dialogs.preview.table')}
        <Badge variant="secondary">{t('dialogs.preview.rows', { count: rows.length })}</Badge>
        <Badge variant="outline">{t('dialogs.preview.columns', { count: data.columns.length })}</Badge>
      </div>
      {rows.length === 0 ? (
        <div className="p-6 text-center text-sm text-muted-foreground">{t('dialogs.preview.empty')}</div>
      ) : (
        <div className="max-h-[420px] overflow-auto rounded-md border">
          <table className="w-full text-xs" data-testid="data-preview-table">
            <thead className="sticky top-0 bg-muted">
              <tr>
                {data.columns.map((column) => (
                  <th key={column} className="px-2 py-1 text-left font-medium">
                    {column}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((row, index) => (
                <tr key={index} className="border-t">
                  {data.columns.map((column, position) => (
                    <td key={column} className="whitespace-nowrap px-2 py-1">
                      {cell(row[position])}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Shell>
  );
}

export function TagValuesDialog({
  open,
  onClose,
  database,
  table,
  tag,
  values,
}: {
  open: boolean;
  onClose: () => void;
  database: string;
  table: string;
  tag: string;
  values: string[];
}) {
  const { t } = useTranslation('databaseExplorer');
  const [search, setSearch] = useState('');
  const [copied, setCopied] = useState<string | null>(null);
  const shown = useMemo(
    () => values.filter((value) => value.toLowerCase().includes(search.trim().toLowerCase())),
    [values, search],
  );
  const close = () => {
    setSearch('');
    onClose();
  };
  const copyAll = async () => {
    const done = await writeToClipboard(shown.join('\n'), { showSuccess: false, showError: false });
    if (done) notify.success(t('dialogs.tagValues.copiedAll', { count: shown.length }));
    else notify.error(t('dialogs.tagValues.copyFailed'));
  };
  const copyOne = async (value: string) => {
    const done = await writeToClipboard(value, { showSuccess: false, showError: false });
    if (!done) {
      notify.error(t('dialogs.tagValues.copyFailed'));
      return;
    }
    notify.success(t('dialogs.tagValues.copiedOne', { value }));
    setCopied(value);
    setTimeout(() => setCopied((current) => (current === value ? null : current)), 2000);
  };
  return (
    <Shell
      open={open}
      onClose={close}
      testId="tag-values-dialog"
      title={t('dialogs.tagValues.title')}
      description={`${database} / ${table} / ${tag}`}
    >
      <div className="grid grid-cols-2 gap-2">
        <StatCard
          title={t('dialogs.tagValues.count')}
          value={values.length}
          caption={t('dialogs.tagValues.countCaption')}
        />
        <StatCard
          title={t('dialogs.tagValues.cardinality')}
          value={values.length}
          caption={t('dialogs.tagValues.cardinalityCaption')}
        />
      </div>
      <div className="flex gap-2">
        <Input
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          placeholder={t('dialogs.tagValues.search')}
        />
        <Button variant="outline" onClick={() => void copyAll()}>
          <Copy className="h-4 w-4" />
          {t('dialogs.tagValues.copyAll')}
        </Button>
      </div>
      {search && (
        <div className="text-xs text-muted-foreground">{t('dialogs.tagValues.found', { count: shown.length })}</div>
      )}
      <ScrollArea className="h-[300px] rounded-md border">
        {shown.length === 0 ? (
          <div className="p-6 text-center text-sm text-muted-foreground">
            {search ? t('dialogs.tagValues.noMatch') : t('dialogs.tagValues.empty')}
          </div>
        ) : (
          <div className="grid grid-cols-2 gap-2 p-2" data-testid="tag-values">
            {shown.map((value) => (
              <button
                type="button"
                key={value}
                onClick={() => void copyOne(value)}
                className="flex items-center justify-between rounded-md border px-2 py-1 text-left text-sm hover:bg-accent"
              >
                <span className="break-all">{value}</span>
                {copied === value && <Check className="h-3.5 w-3.5 text-green-600" />}
              </button>
            ))}
          </div>
        )}
      </ScrollArea>
    </Shell>
  );
}

function text(value: unknown, fallback = ''): string {
  if (value === null || value === undefined) return fallback;
  if (typeof value === 'string') return value;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

function Rows({ rows }: { rows: [string, ReactNode][] }) {
  return (
    <dl className="grid grid-cols-[10rem_1fr] gap-x-3 gap-y-1 text-sm">
      {rows.map(([key, value]) => (
        <div key={key} className="contents">
          <dt className="text-muted-foreground">{key}</dt>
          <dd className="break-all font-mono text-xs leading-5">{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function DeviceInfoDialog({
  open,
  onClose,
  connectionId,
  devicePath,
  info,
}: {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  devicePath: string;
  info: { device?: unknown; timeseriesCount?: unknown } | null;
}) {
  const { t } = useTranslation('menu');
  const count = (value: unknown): string => {
    if (typeof value === 'number') return String(value);
    if (typeof value === 'string') return /^\s*-?\d+(\.\d+)?\s*$/.test(value) ? String(Number(value)) : value;
    return text(value, '0');
  };
  return (
    <Shell
      open={open}
      onClose={onClose}
      testId="device-info-dialog"
      title={t('menu:device_info.iotdb_device_info')}
      description={t('menu:device_info.view_device_details')}
    >
      {!info ? (
        <div className="text-sm text-muted-foreground">{t('menu:device_info.no_device_info')}</div>
      ) : (
        <div className="space-y-3">
          <Card>
            <CardHeader className="pb-1">
              <CardTitle className="text-sm">{t('menu:device_info.basic_info')}</CardTitle>
            </CardHeader>
            <CardContent>
              <Rows
                rows={[
                  [t('menu:device_info.device_path'), text(info.device, devicePath)],
                  [t('menu:device_info.timeseries_count'), count(info.timeseriesCount)],
                ]}
              />
            </CardContent>
          </Card>
          <Card>
            <CardHeader className="pb-1">
              <CardTitle className="text-sm">{t('menu:device_info.connection_info')}</CardTitle>
            </CardHeader>
            <CardContent>
              <Rows rows={[[t('menu:device_info.connection_id'), connectionId]]} />
            </CardContent>
          </Card>
        </div>
      )}
    </Shell>
  );
}

function Badges({ value, none }: { value: unknown; none: string }) {
  const entries = value && typeof value === 'object' && !Array.isArray(value) ? Object.entries(value) : [];
  if (entries.length === 0) return <span className="text-sm text-muted-foreground">{none}</span>;
  return (
    <div className="flex flex-wrap gap-1">
      {entries.map(([key, entry]) => (
        <Badge key={key} variant="secondary">
          {key}: {text(entry)}
        </Badge>
      ))}
    </div>
  );
}

export function TimeseriesInfoDialog({
  open,
  onClose,
  timeseriesPath,
  info,
}: {
  open: boolean;
  onClose: () => void;
  timeseriesPath: string;
  info: Record<string, unknown> | null;
}) {
  const { t } = useTranslation('menu');
  return (
    <Shell
      open={open}
      onClose={onClose}
      testId="timeseries-info-dialog"
      title={t('menu:timeseries_info.iotdb_timeseries_info')}
      description={t('menu:timeseries_info.view_timeseries_details')}
    >
      {!info ? (
        <div className="text-sm text-muted-foreground">{t('menu:timeseries_info.no_timeseries_info')}</div>
      ) : (
        <div className="space-y-3">
          <Rows
            rows={[
              [t('menu:timeseries_info.path'), typeof info.name === 'string' ? info.name : timeseriesPath],
              ...(info.alias ? ([[t('menu:timeseries_info.alias'), text(info.alias)]] as [string, ReactNode][]) : []),
              [t('menu:timeseries_info.storage_group'), text(info.storage_group, 'N/A')],
            ]}
          />
          <Card>
            <CardHeader className="pb-1">
              <CardTitle className="text-sm">{t('menu:timeseries_info.data_settings')}</CardTitle>
            </CardHeader>
            <CardContent>
              <Rows
                rows={[
                  [t('menu:timeseries_info.data_type'), text(info.data_type)],
                  [t('menu:timeseries_info.encoding'), text(info.encoding)],
                  [t('menu:timeseries_info.compression'), text(info.compression)],
                ]}
              />
            </CardContent>
          </Card>
          <div>
            <div className="mb-1 text-sm font-medium">{t('menu:timeseries_info.tags')}</div>
            <Badges value={info.tags} none={t('menu:timeseries_info.none')} />
          </div>
          <div>
            <div className="mb-1 text-sm font-medium">{t('menu:timeseries_info.attributes')}</div>
            <Badges value={info.attributes} none={t('menu:timeseries_info.none')} />
          </div>
        </div>
      )}
    </Shell>
  );
}

/** Any answer as its entries: a list of names, or key and value pairs (nested ones as JSON). */
export function DetailsDialog({
  open,
  onClose,
  title,
  subtitle,
  value,
}: {
  open: boolean;
  onClose: () => void;
  title: string;
  subtitle?: string;
  value: unknown;
}) {
  const { t } = useTranslation('databaseExplorer');
  const [search, setSearch] = useState('');
  const close = () => {
    setSearch('');
    onClose();
  };
  let body: ReactNode;
  if (Array.isArray(value) && value.every((entry) => typeof entry !== 'object' || entry === null)) {
    body = (
      <NameList
        names={value.map((entry) => text(entry))}
        search={search}
        onSearch={setSearch}
        placeholder={t('dialogs.details.search')}
        empty={t('dialogs.details.empty')}
        noMatch={t('dialogs.details.noMatch')}
        showing={(shown, total) => `${shown} / ${total}`}
      />
    );
  } else if (value && typeof value === 'object' && !Array.isArray(value)) {
    body = (
      <div className="max-h-[420px] overflow-auto" data-testid="details-entries">
        <Rows rows={Object.entries(value).map(([key, entry]) => [key, text(entry, '—')])} />
      </div>
    );
  } else {
    body = (
      <pre className="max-h-[420px] overflow-auto rounded-md bg-muted p-2 text-xs">
        {JSON.stringify(value, null, 2)}
      </pre>
    );
  }
  return (
    <Shell
      open={open}
      onClose={close}
      testId="details-dialog"
      title={title}
      {...(subtitle ? { description: subtitle } : {})}
    >
      {body}
    </Shell>
  );
}

const NAME = /^[a-zA-Z_][a-zA-Z0-9_]*$/;

export function CreateDeviceDialog({
  open,
  onClose,
  onSuccess,
  connectionId,
  storageGroup,
}: {
  open: boolean;
  onClose: () => void;
  onSuccess: () => void;
  connectionId: string;
  storageGroup: string;
}) {
  const { t } = useTranslation('databaseExplorer');
  const [device, setDevice] = useState('');
  const [series, setSeries] = useState('status');
  const [dataType, setDataType] = useState('FLOAT');
  const [encoding, setEncoding] = useState('PLAIN');
  const [compression, setCompression] = useState('SNAPPY');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const reset = () => {
    setDevice('');
    setSeries('status');
    setDataType('FLOAT');
    setEncoding('PLAIN');
    setCompression('SNAPPY');
    setError(null);
  };
  useEffect(() => {
    if (open) reset();
  }, [open]);
  const submit = async () => {
    if (!device.trim()) return setError(t('createDevice.errorDeviceNameRequired'));
    if (!NAME.test(device)) return setError(t('createDevice.errorDeviceNamePattern'));
    if (!series.trim()) return setError(t('createDevice.errorTimeseriesNameRequired'));
    if (!NAME.test(series)) return setError(t('createDevice.errorTimeseriesNamePattern'));
    if (!connectionId || !storageGroup) {
      notify.error(t('createDevice.errorNoConnection'));
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await IotdbApi.createTimeseries(connectionId, `${storageGroup}.${device}.${series}`, {
        dataType,
        encoding,
        compression,
      });
      notify.success(t('createDevice.success', { deviceName: device }));
      reset();
      onClose();
      onSuccess();
    } catch (failure) {
      notify.error(`${t('createDevice.failed')}: ${explorerError(failure)}`);
    } finally {
      setBusy(false);
    }
  };
  const choice = (
    id: string,
    label: string,
    value: string,
    options: readonly string[],
    change: (v: string) => void,
  ) => (
    <div className="space-y-1">
      <Label htmlFor={id}>{label}</Label>
      <Choice id={id} value={value} options={options} onChange={change} />
    </div>
  );
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-w-lg" data-testid="create-device-dialog">
        <DialogHeader>
          <DialogTitle>{t('createDevice.title')}</DialogTitle>
          <DialogDescription>{t('createDevice.description', { storageGroup })}</DialogDescription>
        </DialogHeader>
        <div className="space-y-3">
          <div className="space-y-1">
            <Label htmlFor="create-device-name">{t('createDevice.deviceName')}</Label>
            <Input id="create-device-name" value={device} onChange={(event) => setDevice(event.target.value)} />
          </div>
          <div className="space-y-1">
            <Label htmlFor="create-device-series">{t('createDevice.timeseriesName')}</Label>
            <Input id="create-device-series" value={series} onChange={(event) => setSeries(event.target.value)} />
          </div>
          <div className="grid grid-cols-3 gap-2">
            {choice('create-device-type', t('createDevice.dataType'), dataType, DATA_TYPES, setDataType)}
            {choice('create-device-encoding', t('createDevice.encoding'), encoding, ENCODINGS, setEncoding)}
            {choice(
              'create-device-compression',
              t('createDevice.compression'),
              compression,
              COMPRESSIONS,
              setCompression,
            )}
          </div>
          <div className="rounded-md bg-muted px-2 py-1 font-mono text-xs" data-testid="create-device-preview">
            {t('createDevice.preview')}: {storageGroup}.{device || '<device>'}.{series || '<timeseries>'}
          </div>
          <p className="text-xs text-muted-foreground">{t('createDevice.timeseriesHelp')}</p>
          {error && <p className="text-sm text-destructive">{error}</p>}
        </div>
        <DialogFooter>
          <Button
            variant="outline"
            onClick={() => {
              reset();
              onClose();
            }}
          >
            {t('createDevice.buttonCancel')}
          </Button>
          <Button onClick={() => void submit()} disabled={busy} data-testid="create-device-submit">
            {busy && <Loader2 className="h-4 w-4 animate-spin" />}
            {busy ? t('createDevice.buttonCreating') : t('createDevice.buttonCreate')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
