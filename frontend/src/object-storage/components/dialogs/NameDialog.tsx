// Naming a new bucket or folder.
import { useState } from 'react';

import { DialogFrame, Input } from '@components';
import { showMessage, userErrorText } from '@core';

import { S3Service } from '../../api/s3Service';
import { joinObjectPath } from '../../utils/files';
import type { BrowserOps } from '../../hooks/useS3Actions';
import { ConfirmFooter } from './ConfirmFooter';

/** The first rule a bucket name breaks, as a message key; null when it is valid. */
export function bucketNameError(name: string, existing: string[]): string | null {
  if (!name) return 's3:bucket.name_required';
  if (name.length < 3 || name.length > 63) return 's3:bucket.name_length_error';
  if (!/^[a-z0-9.-]+$/.test(name)) return 's3:bucket.name_format_error';
  if (!/^[a-z0-9].*[a-z0-9]$/.test(name)) return 's3:bucket.name_start_end_error';
  if (name.includes('..')) return 's3:bucket.name_consecutive_dots';
  if (/^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(name)) return 's3:bucket.name_ip_format';
  if (existing.includes(name)) return 's3:bucket.name_exists';
  return null;
}

export function folderNameError(raw: string, existing: string[]): string | null {
  const name = raw.trim();
  if (!name) return 's3:folder.name_required';
  if (name.includes('/')) return 's3:folder.name_no_slash';
  if (name === '.' || name === '..') return 's3:folder.name_invalid';
  if (existing.includes(name)) return 's3:folder.name_exists';
  return null;
}

export function NameDialog({
  ops,
  mode,
  existing,
  onClose,
}: {
  ops: BrowserOps;
  mode: 'bucket' | 'folder';
  existing: string[];
  onClose(): void;
}) {
  const { t, connectionId, bucket, path } = ops;
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const rules =
    mode === 'bucket'
      ? [
          's3:bucket.name_length_error',
          's3:bucket.name_format_error',
          's3:bucket.name_start_end_error',
          's3:bucket.name_consecutive_dots',
          's3:bucket.name_ip_format',
        ]
      : ['s3:folder.name_no_slash', 's3:folder.name_invalid'];
  const submit = async () => {
    const problem = mode === 'bucket' ? bucketNameError(name, existing) : folderNameError(name, existing);
    setError(problem);
    if (problem) return;
    onClose();
    try {
      if (mode === 'bucket') {
        await S3Service.createBucket(connectionId, name);
        showMessage.success(t('s3:bucket.created'));
      } else {
        const key = `${joinObjectPath(path, name.trim())}/`;
        await S3Service.uploadObject(connectionId, bucket, key, new Uint8Array(), 'application/x-directory');
        showMessage.success(t('s3:folder.created'));
      }
      ops.reload();
    } catch (failure) {
      showMessage.error(
        `${t(mode === 'bucket' ? 's3:bucket.create_failed' : 's3:folder.create_failed')}: ${userErrorText(failure)}`,
      );
    }
  };
  return (
    <DialogFrame
      open
      onClose={onClose}
      testId={`s3-${mode}-dialog`}
      className="max-w-md"
      title={t(mode === 'bucket' ? 's3:bucket.create' : 's3:folder.create')}
    >
      <Input
        autoFocus
        value={name}
        data-testid="s3-name-input"
        placeholder={t(mode === 'bucket' ? 's3:bucket.name_placeholder' : 's3:folder.name_placeholder')}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => event.key === 'Enter' && void submit()}
      />
      {error ? (
        <p className="text-sm text-destructive" data-testid="s3-name-error">
          {t(error)}
        </p>
      ) : null}
      <ul className="list-disc pl-5 text-xs text-muted-foreground">
        {rules.map((rule) => (
          <li key={rule}>{t(rule)}</li>
        ))}
      </ul>
      <ConfirmFooter t={t} onCancel={onClose} onConfirm={() => void submit()} />
    </DialogFrame>
  );
}
