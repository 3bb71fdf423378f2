// A table's figures as the server counted them.
import { type ReactNode } from 'react';

import { Card, CardContent, CardHeader, CardTitle } from '@components';
import { useTranslation } from '@i18n';

import { Shell, StatCard, compactNumber } from './DialogParts';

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

function InfoCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card>
      <CardHeader className="pb-1">
        <CardTitle className="text-sm">{title}</CardTitle>
      </CardHeader>
      <CardContent className="space-y-1 text-sm">{children}</CardContent>
    </Card>
  );
}

function InfluxStats({ stats }: { stats: TableStats }) {
  const { t } = useTranslation('databaseExplorer');
  const first = stats.firstRecord ?? stats.firstTimestamp;
  const last = stats.lastRecord ?? stats.lastTimestamp;
  return (
    <div className="space-y-3">
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
        {(
          [
            ['totalRecords', stats.totalRecords, 'totalRecordsCaption'],
            ['seriesCount', stats.seriesCount, 'seriesCaption'],
            ['fieldCount', stats.fieldCount, 'fieldCaption'],
            ['tagCount', stats.tagCount, 'tagCaption'],
          ] as const
        ).map(([title, value, caption]) => (
          <StatCard
            key={title}
            title={t(`dialogs.stats.${title}`)}
            value={compactNumber(value ?? 0)}
            caption={t(`dialogs.stats.${caption}`)}
          />
        ))}
      </div>
      {(first || last) && (
        <InfoCard title={t('dialogs.stats.timeRange')}>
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
        </InfoCard>
      )}
      {stats.estimatedSize && (
        <InfoCard title={t('dialogs.stats.storage')}>
          <div>
            {t('dialogs.stats.estimatedSize')} {stats.estimatedSize}
          </div>
          {stats.retentionPolicy && (
            <div>
              {t('dialogs.stats.retentionPolicy')} {stats.retentionPolicy}
            </div>
          )}
        </InfoCard>
      )}
    </div>
  );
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
  let body: ReactNode;
  if (stats.type === 'InfluxDB') {
    body = <InfluxStats stats={stats} />;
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
