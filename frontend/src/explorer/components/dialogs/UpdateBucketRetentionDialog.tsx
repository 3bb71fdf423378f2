// A 2.x bucket's retention period.
import { useEffect, useState } from 'react';

import { DialogFrame, Field, FormButtons, Input } from '@components';
import { useTranslation } from '@i18n';

import { SchemaApi } from '../../api/schemaApi';
import { runWrite } from '../../utils/runWrite';
import { formatDuration, retentionSeconds } from '../../utils/statements';

export function UpdateBucketRetentionDialog({
  open,
  onClose,
  onSuccess,
  connectionId,
  bucket,
  retentionPeriod,
}: {
  open: boolean;
  onClose: () => void;
  onSuccess: () => void;
  connectionId: string;
  bucket: string;
  retentionPeriod: number;
}) {
  const { t } = useTranslation('databaseExplorer');
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    if (!retentionPeriod) setText('0');
    else if (retentionPeriod % 86400 === 0) setText(`${retentionPeriod / 86400}d`);
    else if (retentionPeriod % 3600 === 0) setText(`${retentionPeriod / 3600}h`);
    else setText(`${retentionPeriod}s`);
  }, [open, retentionPeriod]);
  const seconds = retentionSeconds(text);
  const valid = text.trim() === '0' || text.trim() === '' || seconds !== null;
  const submit = () =>
    runWrite(
      setBusy,
      () => SchemaApi.updateBucketRetention(connectionId, bucket, seconds ?? 0),
      {
        success: t('dialogs.bucketRetention.success', { name: bucket }),
        failure: (error) => `${t('dialogs.bucketRetention.failed')}: ${error}`,
      },
      () => {
        onClose();
        onSuccess();
      },
    );
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="bucket-retention-dialog"
      className="max-w-md"
      title={t('dialogs.bucketRetention.title')}
      description={bucket}
      footer={
        <FormButtons
          cancelLabel={t('dialogs.cancel')}
          onCancel={onClose}
          submitLabel={t('dialogs.save')}
          onSubmit={() => void submit()}
          busy={busy}
          disabled={!valid}
          testId="bucket-retention-submit"
        />
      }
    >
      <Field className="space-y-1.5" htmlFor="bucket-retention" label={t('dialogs.bucketRetention.label')}>
        <Input id="bucket-retention" value={text} onChange={(event) => setText(event.target.value)} />
        <p className="text-xs text-muted-foreground">
          {seconds === null ? t('dialogs.bucketRetention.forever') : formatDuration(`${seconds}s`)} ·{' '}
          {t('dialogs.bucketRetention.hint')}
        </p>
        {!valid && <p className="text-xs text-destructive">{t('dialogs.bucketRetention.invalid')}</p>}
      </Field>
    </DialogFrame>
  );
}
