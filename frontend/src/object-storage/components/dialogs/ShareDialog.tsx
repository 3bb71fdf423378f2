// A presigned link to an object, valid for the time chosen.
import { Copy, Link } from 'lucide-react';
import { useState } from 'react';

import { Button, DialogFrame, Input, Label } from '@components';
import { showMessage, userErrorText, writeToClipboard } from '@core';

import { S3Service, type S3Object } from '../../api/s3Service';
import { formatTime } from '../../utils/files';
import type { BrowserOps } from '../../hooks/useS3Actions';

export function lifetimeSeconds(days: string, hours: string, minutes: string): number {
  const number = (text: string) => {
    const value = parseInt(text, 10);
    return Number.isFinite(value) && value > 0 ? value : 0;
  };
  return number(days) * 86400 + Math.min(23, number(hours)) * 3600 + Math.min(59, number(minutes)) * 60;
}

export function SharePanel({ ops, entry }: { ops: BrowserOps; entry: S3Object }) {
  const { t, connectionId, bucket } = ops;
  const [days, setDays] = useState('0');
  const [hours, setHours] = useState('12');
  const [minutes, setMinutes] = useState('0');
  const [link, setLink] = useState<{ url: string; expires: string } | null>(null);
  const generate = async () => {
    const seconds = lifetimeSeconds(days, hours, minutes);
    if (seconds === 0) {
      showMessage.warning(t('s3:presigned_url.invalid_time'));
      return;
    }
    try {
      const answer = await S3Service.generatePresignedUrl(connectionId, bucket, entry.key, 'get', seconds);
      setLink({ url: answer.url, expires: formatTime(new Date(Date.now() + seconds * 1000)) });
      showMessage.success(t('s3:presigned_url.success'));
    } catch (failure) {
      showMessage.error(`${t('s3:presigned_url.failed')}: ${userErrorText(failure)}`);
    }
  };
  const field = (label: string, value: string, set: (v: string) => void, id: string) => (
    <div className="flex flex-1 flex-col gap-1">
      <Label htmlFor={id}>{label}</Label>
      <Input id={id} type="number" min={0} value={value} onChange={(event) => set(event.target.value)} />
    </div>
  );
  return (
    <div className="flex w-full flex-col gap-3" data-testid="s3-share-panel">
      <div className="flex gap-2">
        {field(t('s3:presigned_url.days'), days, setDays, 's3-share-days')}
        {field(t('s3:presigned_url.hours'), hours, setHours, 's3-share-hours')}
        {field(t('s3:presigned_url.minutes'), minutes, setMinutes, 's3-share-minutes')}
      </div>
      <Button data-testid="s3-share-generate" onClick={() => void generate()}>
        <Link className="mr-1 h-4 w-4" />
        {t('s3:presigned_url.generate')}
      </Button>
      {link ? (
        <div className="flex flex-col gap-1">
          <div className="flex gap-1">
            <Input readOnly value={link.url} data-testid="s3-share-url" />
            <Button
              variant="outline"
              size="icon"
              title={t('common:copy')}
              onClick={() => void writeToClipboard(link.url, { successMessage: t('common:copied') })}
            >
              <Copy className="h-4 w-4" />
            </Button>
          </div>
          <span className="text-xs text-muted-foreground">
            {t('s3:presigned_url.expire_at')}: {link.expires}
          </span>
        </div>
      ) : null}
    </div>
  );
}

export function ShareDialog({ ops, entry, onClose }: { ops: BrowserOps; entry: S3Object; onClose(): void }) {
  const { t } = ops;
  return (
    <DialogFrame
      open
      onClose={onClose}
      testId="s3-share-dialog"
      className="max-w-lg"
      title={t('s3:presigned_url.title')}
      description={t('s3:presigned_url.description', { name: entry.name })}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('common:close')}
          </Button>
        </>
      }
    >
      <SharePanel ops={ops} entry={entry} />
    </DialogFrame>
  );
}
