// What the server says of an IoTDB device.
import { useTranslation } from '@i18n';

import { RowsCard, Shell, text } from './DialogParts';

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
          <RowsCard
            title={t('menu:device_info.basic_info')}
            rows={[
              [t('menu:device_info.device_path'), text(info.device, devicePath)],
              [t('menu:device_info.timeseries_count'), count(info.timeseriesCount)],
            ]}
          />
          <RowsCard
            title={t('menu:device_info.connection_info')}
            rows={[[t('menu:device_info.connection_id'), connectionId]]}
          />
        </div>
      )}
    </Shell>
  );
}
