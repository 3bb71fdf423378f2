// What the server says of an IoTDB timeseries.
import { type ReactNode } from 'react';

import { useTranslation } from '@i18n';

import { Badges, Rows, RowsCard, Shell, text } from './DialogParts';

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
          <RowsCard
            title={t('menu:timeseries_info.data_settings')}
            rows={[
              [t('menu:timeseries_info.data_type'), text(info.data_type)],
              [t('menu:timeseries_info.encoding'), text(info.encoding)],
              [t('menu:timeseries_info.compression'), text(info.compression)],
            ]}
          />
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
