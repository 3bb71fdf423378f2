// What the server says of an IoTDB device: its path, whether it is aligned, and its series with their kinds.
import type { IotdbDeviceSeries } from '@core';
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';

import { RowsCard, Shell, text } from './DialogParts';

/** A series' own name: the last node of its path (a back-quoted node may hold dots). */
export function seriesName(path: string, devicePath: string): string {
  return path.startsWith(`${devicePath}.`) ? path.slice(devicePath.length + 1) : path;
}

function SeriesTable({ series, devicePath }: { series: IotdbDeviceSeries[]; devicePath: string }) {
  const { t } = useTranslation('menu');
  return (
    <div className="max-h-[40vh] overflow-auto rounded-md border">
      <table className="w-full text-sm" data-testid="device-series">
        <thead className="bg-muted/50 text-left text-xs text-muted-foreground">
          <tr>
            <th className="px-2 py-1.5 font-medium">{t('menu:device_info.series_name')}</th>
            <th className="px-2 py-1.5 font-medium">{t('menu:device_info.data_type')}</th>
            <th className="px-2 py-1.5 font-medium">{t('menu:device_info.encoding')}</th>
            <th className="px-2 py-1.5 font-medium">{t('menu:device_info.compression')}</th>
          </tr>
        </thead>
        <tbody>
          {series.length === 0 && (
            <tr>
              <td colSpan={4} className="px-2 py-3 text-center text-muted-foreground">
                {t('menu:device_info.no_series')}
              </td>
            </tr>
          )}
          {series.map((entry, index) => (
            <tr key={entry.path ?? index} className="border-t" data-series={entry.path ?? ''}>
              <td className="px-2 py-1 font-mono text-xs" title={entry.path ?? ''}>
                {seriesName(entry.path ?? '', devicePath)}
              </td>
              <td className="px-2 py-1 font-mono text-xs" data-testid="device-series-type">
                {entry.data_type ?? '—'}
              </td>
              <td className="px-2 py-1 font-mono text-xs">{entry.encoding ?? '—'}</td>
              <td className="px-2 py-1 font-mono text-xs">{entry.compression ?? '—'}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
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
  info: { device?: unknown; timeseriesCount?: unknown; timeseries?: unknown; aligned?: unknown } | null;
}) {
  const { t } = useTranslation('menu');
  const connectionName = useConnectionStore(
    (state) => state.connections.find((entry) => entry.id === connectionId)?.name,
  );
  const path = text(info?.device, devicePath);
  const series = Array.isArray(info?.timeseries) ? (info.timeseries as IotdbDeviceSeries[]) : [];
  const count = typeof info?.timeseriesCount === 'number' ? info.timeseriesCount : series.length;
  const aligned =
    info?.aligned === true
      ? t('menu:device_info.aligned_yes')
      : info?.aligned === false
        ? t('menu:device_info.aligned_no')
        : t('menu:device_info.aligned_unknown');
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
          <RowsCard
            title={t('menu:device_info.basic_info')}
            rows={[
              [t('menu:device_info.device_path'), path],
              [t('menu:device_info.aligned'), <span data-testid="device-aligned">{aligned}</span>],
              [t('menu:device_info.timeseries_count'), String(count)],
              [t('menu:device_info.connection'), connectionName ?? connectionId],
            ]}
          />
          <SeriesTable series={series} devicePath={path} />
        </div>
      )}
    </Shell>
  );
}
