// A side sheet with what the back end knows about one connection, and a secret-free description
// of it to copy and share.
import { AlertCircle, CheckCircle2, Circle, Copy, Loader2, RefreshCw, XCircle } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';

import { cn, connectionFailureText, logger } from '@core';
import { Badge, Button, Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle, TitledCard } from '@components';
import { useTranslation } from '@i18n';

import { ConnectionApi } from '../api/connectionApi';
import { useConnectionStore } from '../state/useConnectionStore';
import type { ConnectionInfo } from '../types';
import { copyText } from '../utils/clipboard';
import { notify } from '../utils/notify';

export interface ConnectionDetailPanelProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
}

type T = (key: string, options?: Record<string, unknown>) => string;

//! The kind shown for a connection; InfluxDB names its generation from the record's version.
export function kindLabel(info: Pick<ConnectionInfo, 'dbType' | 'version'>): string {
  const known: Record<string, string> = {
    influxdb1: 'InfluxDB 1.x',
    influxdb2: 'InfluxDB 2.x',
    influxdb3: 'InfluxDB 3.x',
    iotdb: 'IoTDB',
  };
  if (info.dbType === 'influxdb' && info.version) return `InfluxDB ${info.version}`;
  return known[info.dbType] ?? info.dbType;
}

//! The object the share button copies: nothing secret is part of it.
export function shareObject(info: ConnectionInfo, t: T): Record<string, unknown> {
  const unknown = t('connectionDetail.unknown');
  return {
    name: info.name ?? unknown,
    dbType: info.dbType ?? unknown,
    host: info.host ?? unknown,
    port: info.port ?? unknown,
    username: info.username ?? unknown,
    serverInfo: { type: info.serverInfo?.type ?? unknown, version: info.serverInfo?.version ?? unknown },
    note: t('connectionDetail.shareNote'),
  };
}

// Each connection status's icon, label key and badge colours; anything else shows as unknown.
const STATUS_LOOKS: Record<string, [ReactNode, string, string]> = {
  connected: [
    <CheckCircle2 key="icon" className="h-4 w-4 text-green-600" />,
    'statusConnected',
    'bg-green-500/15 text-green-700 dark:text-green-400',
  ],
  connecting: [
    <Loader2 key="icon" className="h-4 w-4 animate-pulse text-yellow-600" />,
    'statusConnecting',
    'bg-yellow-500/15 text-yellow-700 dark:text-yellow-400',
  ],
  disconnected: [
    <Circle key="icon" className="h-4 w-4 text-muted-foreground" />,
    'statusDisconnected',
    'bg-muted text-muted-foreground',
  ],
  error: [
    <XCircle key="icon" className="h-4 w-4 text-destructive" />,
    'statusError',
    'bg-destructive/15 text-destructive',
  ],
};
const UNKNOWN_LOOK: [ReactNode, string, string] = [
  <AlertCircle key="icon" className="h-4 w-4 text-muted-foreground" />,
  'statusUnknown',
  'bg-muted text-muted-foreground',
];

function statusBadge(status: string | undefined, t: T): { icon: ReactNode; label: string; className: string } {
  const [icon, label, className] =
    (status !== undefined && Object.hasOwn(STATUS_LOOKS, status) && STATUS_LOOKS[status]) || UNKNOWN_LOOK;
  return { icon, label: t(`connectionDetail.${label}`), className };
}

// `stacked` puts a long unbreakable value (an id) under its label instead of wrapping one letter.
function Row({ label, children, stacked = false }: { label: string; children: ReactNode; stacked?: boolean }) {
  if (stacked) {
    return (
      <div className="space-y-1 py-1.5 text-sm">
        <div className="text-muted-foreground">{label}</div>
        <div className="min-w-0 break-all">{children}</div>
      </div>
    );
  }
  return (
    <div className="flex items-start justify-between gap-4 py-1.5 text-sm">
      <span className="shrink-0 text-muted-foreground">{label}</span>
      <span className="min-w-0 break-all text-right">{children}</span>
    </div>
  );
}

const localTime = (text: string | undefined) => (text ? new Date(text).toLocaleString() : undefined);

/** One group of the panel's rows under its title. */
function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <TitledCard title={title} headerClassName="pb-1" titleClassName="text-sm" contentClassName="divide-y pt-0">
      {children}
    </TitledCard>
  );
}

function useConnectionInfo(open: boolean, connectionId: string, t: T) {
  const [info, setInfo] = useState<ConnectionInfo | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    setInfo(null);
    try {
      setInfo(await ConnectionApi.getConnectionInfo(connectionId));
    } catch (failure) {
      logger.error('加载连接信息失败:', failure);
      const message = connectionFailureText(failure);
      setError(message || t('connectionDetail.loadFailed'));
      notify.error(t('connectionDetail.loadFailedWithError', { error: message || t('connectionDetail.unknownError') }));
    } finally {
      setLoading(false);
    }
  }, [connectionId, t]);

  useEffect(() => {
    if (open) void load();
    else {
      setInfo(null);
      setError(null);
    }
  }, [open, connectionId, load]);
  return { info, loading, error, load };
}

function StatusSection({ info, t }: { info: ConnectionInfo; t: T }) {
  // The back end's status record carries `error` and `last_connected`.
  const status = info.status;
  const badge = statusBadge(status?.status, t);
  const statusMessage = status?.message ?? (status?.error ? connectionFailureText(status) : undefined);
  const lastChecked = status?.lastChecked ?? status?.last_connected;
  return (
    <Section title={t('connectionDetail.connectionStatus')}>
      <Row label={t('connectionDetail.currentStatus')}>
        <span className="inline-flex items-center gap-2">
          {badge.icon}
          <Badge data-testid="connection-detail-status" className={cn('border-0', badge.className)}>
            {badge.label}
          </Badge>
        </span>
      </Row>
      {statusMessage && <Row label={t('connectionDetail.statusMessage')}>{statusMessage}</Row>}
      {lastChecked && <Row label={t('connectionDetail.lastChecked')}>{localTime(lastChecked)}</Row>}
    </Section>
  );
}

function InfoSections({ info, storedVersion, t }: { info: ConnectionInfo; storedVersion: string | undefined; t: T }) {
  return (
    <>
      <Section title={t('connectionDetail.basicInfo')}>
        <Row label={t('connectionDetail.connectionName')}>{info.name}</Row>
        <Row label={t('connectionDetail.databaseType')}>
          {kindLabel({ dbType: info.dbType, version: info.version ?? storedVersion })}
        </Row>
        <Row label={t('connectionDetail.connectionId')} stacked>
          <code className="rounded bg-muted px-1 py-0.5 font-mono text-xs">{info.id}</code>
        </Row>
      </Section>
      <Section title={t('connectionDetail.connectionConfig')}>
        <Row label={t('connectionDetail.hostAddress')}>{info.host}</Row>
        <Row label={t('connectionDetail.port')}>{info.port}</Row>
        <Row label={t('connectionDetail.username')}>{info.username || '—'}</Row>
        <Row label={t('connectionDetail.fullUrl')}>
          {info.host}:{info.port}
        </Row>
      </Section>
      <StatusSection info={info} t={t} />
      {info.serverInfo && (
        <Section title={t('connectionDetail.serverInfo')}>
          <Row label={t('connectionDetail.serverType')}>{info.serverInfo.type ?? '—'}</Row>
          {info.serverInfo.version && <Row label={t('connectionDetail.version')}>{info.serverInfo.version}</Row>}
        </Section>
      )}
      {(info.createdAt || info.updatedAt) && (
        <Section title={t('connectionDetail.timeInfo')}>
          {info.createdAt && <Row label={t('connectionDetail.createdAt')}>{localTime(info.createdAt)}</Row>}
          {info.updatedAt && <Row label={t('connectionDetail.updatedAt')}>{localTime(info.updatedAt)}</Row>}
        </Section>
      )}
    </>
  );
}

export function ConnectionDetailPanel({ open, onClose, connectionId }: ConnectionDetailPanelProps) {
  const { t } = useTranslation('connections');
  const storedVersion = useConnectionStore(
    (state) => state.connections.find((record) => record.id === connectionId)?.version,
  );
  const { info, loading, error, load } = useConnectionInfo(open, connectionId, t);

  const share = async () => {
    if (!info) return;
    const copied = await copyText(JSON.stringify(shareObject(info, t), null, 2), t('connectionDetail.copied'));
    if (copied) notify.success(t('connectionDetail.shareSuccess'));
  };

  return (
    <Sheet open={open} onOpenChange={(next) => !next && onClose()}>
      <SheetContent
        side="right"
        size="md"
        data-testid="connection-detail"
        className="flex flex-col gap-4 overflow-y-auto p-5"
      >
        <SheetHeader>
          <SheetTitle>{t('connectionDetail.title')}</SheetTitle>
          <SheetDescription>{t('connectionDetail.description')}</SheetDescription>
        </SheetHeader>
        {loading && (
          <div className="flex flex-1 items-center justify-center py-10">
            <Loader2 className="h-6 w-6 animate-spin text-muted-foreground" />
          </div>
        )}
        {!loading && error && (
          <div className="space-y-3 rounded-md border border-destructive/40 bg-destructive/10 p-4 text-sm text-destructive">
            <p className="break-words">{error}</p>
            <Button size="sm" variant="outline" onClick={() => void load()}>
              <RefreshCw className="mr-2 h-4 w-4" />
              {t('connectionDetail.retry')}
            </Button>
          </div>
        )}
        {!loading && info && (
          <div className="space-y-3">
            <InfoSections info={info} storedVersion={storedVersion} t={t} />
            <div className="flex justify-end gap-2 pt-1">
              <Button variant="outline" size="sm" onClick={() => void share()} data-testid="connection-detail-share">
                <Copy className="mr-2 h-4 w-4" />
                {t('connectionDetail.shareConfig')}
              </Button>
              <Button variant="outline" size="sm" onClick={() => void load()}>
                <RefreshCw className="mr-2 h-4 w-4" />
                {t('connectionDetail.refresh')}
              </Button>
              <Button size="sm" onClick={onClose}>
                {t('connectionDetail.close')}
              </Button>
            </div>
          </div>
        )}
      </SheetContent>
    </Sheet>
  );
}
