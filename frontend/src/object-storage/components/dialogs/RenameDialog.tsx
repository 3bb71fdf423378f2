// Renaming an object or folder: a copy under the new name, then a delete.
import { useState } from 'react';

import { DialogFrame, Input } from '@components';
import { showMessage, userErrorText } from '@core';

import { S3Service, type S3Object } from '../../api/s3Service';
import { joinObjectPath } from '../../utils/files';
import type { BrowserOps } from '../../hooks/useS3Actions';
import { ConfirmFooter } from './ConfirmFooter';

export function RenameDialog({ ops, entry, onClose }: { ops: BrowserOps; entry: S3Object; onClose(): void }) {
  const { t, connectionId, bucket, path } = ops;
  const [name, setName] = useState(entry.name);
  const submit = async () => {
    if (!name.trim()) return;
    const target = joinObjectPath(path, name.trim()) + (entry.isDirectory ? '/' : '');
    // Copying onto itself and then deleting the old key would lose the object.
    if (target === entry.key) {
      onClose();
      return;
    }
    try {
      await S3Service.copyObject(connectionId, bucket, entry.key, bucket, target);
      await S3Service.deleteObject(connectionId, bucket, entry.key);
      showMessage.success(t('s3:rename.success'));
      onClose();
      ops.reload();
    } catch (failure) {
      showMessage.error(`${t('s3:rename.failed')}: ${userErrorText(failure)}`);
    }
  };
  return (
    <DialogFrame open onClose={onClose} testId="s3-rename-dialog" className="max-w-md" title={t('s3:rename.title')}>
      <Input
        autoFocus
        value={name}
        data-testid="s3-name-input"
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => event.key === 'Enter' && void submit()}
      />
      <ConfirmFooter t={t} onCancel={onClose} onConfirm={() => void submit()} disabled={!name.trim()} />
    </DialogFrame>
  );
}
