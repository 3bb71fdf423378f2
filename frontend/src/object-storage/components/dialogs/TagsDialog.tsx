// An object's tags, as the store keeps them.
import { Loader2, Plus, X } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button, DialogFrame, Input } from '@components';
import { logger, showMessage } from '@core';

import { S3Service, type S3Object } from '../../api/s3Service';
import { storeErrorText } from '../../utils/storeErrors';
import type { BrowserOps } from '../../hooks/useS3Actions';
import { ConfirmFooter } from './ConfirmFooter';

/** The tag map of the rows where key and value are both set; a later equal key wins. */
export function tagMapOf(rows: Array<{ key: string; value: string }>): Record<string, string> {
  const tags: Record<string, string> = {};
  for (const row of rows) {
    const key = row.key.trim();
    const value = row.value.trim();
    if (key && value) tags[key] = value;
  }
  return tags;
}

type TagRow = { key: string; value: string };

/** The tag rows being edited: a key and a value each, a row removed, a row added. */
function TagRows({
  rows,
  setRows,
  t,
}: {
  rows: TagRow[];
  setRows: (update: (current: TagRow[]) => TagRow[]) => void;
  t: BrowserOps['t'];
}) {
  const change = (index: number, part: Partial<TagRow>) =>
    setRows((current) => current.map((r, i) => (i === index ? { ...r, ...part } : r)));
  return (
    <div className="flex flex-col gap-2">
      {rows.length === 0 ? <p className="text-sm text-muted-foreground">{t('s3:tags_mgmt.no_tags')}</p> : null}
      {rows.map((row, index) => (
        <div key={index} className="flex gap-2" data-testid="s3-tag-row">
          <Input
            placeholder={t('s3:tags_mgmt.key_placeholder')}
            value={row.key}
            onChange={(event) => change(index, { key: event.target.value })}
          />
          <Input
            placeholder={t('s3:tags_mgmt.value_placeholder')}
            value={row.value}
            onChange={(event) => change(index, { value: event.target.value })}
          />
          <Button
            variant="ghost"
            size="icon"
            title={t('common:delete')}
            onClick={() => setRows((current) => current.filter((_, i) => i !== index))}
          >
            <X className="h-4 w-4" />
          </Button>
        </div>
      ))}
      <Button
        variant="outline"
        size="sm"
        data-testid="s3-tag-add"
        onClick={() => setRows((current) => [...current, { key: '', value: '' }])}
      >
        <Plus className="mr-1 h-4 w-4" />
        {t('s3:tags_mgmt.add')}
      </Button>
    </div>
  );
}

export function TagsDialog({ ops, entry, onClose }: { ops: BrowserOps; entry: S3Object; onClose(): void }) {
  const { t, connectionId, bucket } = ops;
  const [rows, setRows] = useState<TagRow[]>([]);
  const [loading, setLoading] = useState(true);
  // A failed read is no empty tag set: saving rows then would replace tags the page never saw.
  const [readFailure, setReadFailure] = useState<string | null>(null);
  useEffect(() => {
    S3Service.getObjectTagging(connectionId, bucket, entry.key)
      .then((tags) => setRows(Object.entries(tags).map(([key, value]) => ({ key, value }))))
      .catch((failure: unknown) => {
        logger.error('reading tags failed', failure);
        setReadFailure(storeErrorText(failure));
      })
      .finally(() => setLoading(false));
  }, [connectionId, bucket, entry.key]);
  const save = async () => {
    const tags = tagMapOf(rows);
    try {
      await S3Service.putObjectTagging(connectionId, bucket, entry.key, tags);
      ops.setEntries((current) => current.map((item) => (item.key === entry.key ? { ...item, tags } : item)));
      showMessage.success(t('s3:tags_mgmt.success'));
      onClose();
    } catch (failure) {
      logger.error('设置标签失败:', failure);
      showMessage.error(`${t('s3:tags_mgmt.failed')}: ${storeErrorText(failure)}`);
    }
  };
  return (
    <DialogFrame
      open
      onClose={onClose}
      testId="s3-tags-dialog"
      className="max-w-lg"
      title={t('s3:tags_mgmt.title')}
      description={entry.name}
    >
      {loading ? (
        <div className="flex items-center gap-2 text-sm">
          <Loader2 className="h-4 w-4 animate-spin" />
          {t('s3:tags_mgmt.loading')}
        </div>
      ) : readFailure !== null ? (
        <p className="text-sm text-destructive" role="alert" data-testid="s3-tags-error">
          {readFailure}
        </p>
      ) : (
        <TagRows rows={rows} setRows={setRows} t={t} />
      )}
      <ConfirmFooter
        t={t}
        onCancel={onClose}
        onConfirm={() => void save()}
        disabled={loading || readFailure !== null}
      />
    </DialogFrame>
  );
}
