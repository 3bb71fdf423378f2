// The dialogs of the object-storage browser: new bucket and folder, rename, share link, tags,
// access permissions and the file preview.
import { Copy, Download, Filter, Info, Link, ListVideo, Loader2, Plus, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactElement } from 'react';

import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
} from '@components';
import { logger, showMessage, userErrorText, writeToClipboard } from '@core';

import { S3Service, type S3Object } from '../api/s3Service';
import { extensionOf, formatFileSize, formatTime, isVideoFile, joinObjectPath, revokePreviewUrl } from '../utils/files';
import { getPreviewTags, loadFilePreview, type PreviewResult } from '../utils/preview';
import { installPreviewGuards, removePreviewGuards } from '../utils/previewGuards';
import { storeErrorText } from '../utils/storeErrors';
import { tempFileCache } from '../utils/tempFileCache';
import { buildVideoPlaylist, filterVideos, getVideoFormats, removeFromPlaylist, shuffleVideos } from '../utils/video';
import { FileIcon } from './FileIcon';
import type { BrowserActions, BrowserOps } from './S3Browser';
import { VideoFilterPanel, VideoInfoPanel, VideoPlaylistPanel } from './VideoPanels';
import { VideoPlayer } from './VideoPlayer';

export type DialogState =
  | { kind: 'none' }
  | { kind: 'bucket' }
  | { kind: 'folder' }
  | { kind: 'rename'; entry: S3Object }
  | { kind: 'share'; entry: S3Object }
  | { kind: 'tags'; entry: S3Object }
  /** `forBucket`: the entry stands for a bucket, also when it is opened from inside it. */
  | { kind: 'permissions'; entry: S3Object; forBucket?: boolean }
  | { kind: 'metadata'; entry: S3Object }
  | { kind: 'preview'; entry: S3Object };

interface Props {
  dialog: DialogState;
  ops: BrowserOps;
  actions: BrowserActions;
  existingNames: string[];
}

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

/** A provider's way of setting access instead of ACLs, named in the page's language. */
function alternativeName(name: string, t: (key: string, options?: Record<string, unknown>) => string): string {
  return name === 'Bucket Policy' ? t('s3:permissions.alternative_bucket_policy') : name;
}

export function S3Dialogs({ dialog, ops, actions, existingNames }: Props): ReactElement | null {
  const close = () => ops.setDialog({ kind: 'none' });
  switch (dialog.kind) {
    case 'bucket':
      return <NameDialog ops={ops} mode="bucket" existing={existingNames} onClose={close} />;
    case 'folder':
      return <NameDialog ops={ops} mode="folder" existing={existingNames} onClose={close} />;
    case 'rename':
      return <RenameDialog ops={ops} entry={dialog.entry} onClose={close} />;
    case 'share':
      return <ShareDialog ops={ops} entry={dialog.entry} onClose={close} />;
    case 'tags':
      return <TagsDialog ops={ops} entry={dialog.entry} onClose={close} />;
    case 'permissions':
      return (
        <PermissionsDialog
          ops={ops}
          entry={dialog.entry}
          forBucket={dialog.forBucket ?? ops.bucket === ''}
          onClose={close}
        />
      );
    case 'metadata':
      return <MetadataDialog ops={ops} entry={dialog.entry} onClose={close} />;
    case 'preview':
      return <PreviewDialog ops={ops} actions={actions} entry={dialog.entry} onClose={close} />;
    default:
      return null;
  }
}

function NameDialog({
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
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-md" data-testid={`s3-${mode}-dialog`}>
        <DialogHeader>
          <DialogTitle>{t(mode === 'bucket' ? 's3:bucket.create' : 's3:folder.create')}</DialogTitle>
        </DialogHeader>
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
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t('common:cancel')}
          </Button>
          <Button data-testid="s3-dialog-ok" onClick={() => void submit()}>
            {t('common:confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function RenameDialog({ ops, entry, onClose }: { ops: BrowserOps; entry: S3Object; onClose(): void }) {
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
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-md" data-testid="s3-rename-dialog">
        <DialogHeader>
          <DialogTitle>{t('s3:rename.title')}</DialogTitle>
        </DialogHeader>
        <Input
          autoFocus
          value={name}
          data-testid="s3-name-input"
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => event.key === 'Enter' && void submit()}
        />
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t('common:cancel')}
          </Button>
          <Button data-testid="s3-dialog-ok" disabled={!name.trim()} onClick={() => void submit()}>
            {t('common:confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function lifetimeSeconds(days: string, hours: string, minutes: string): number {
  const number = (text: string) => {
    const value = parseInt(text, 10);
    return Number.isFinite(value) && value > 0 ? value : 0;
  };
  return number(days) * 86400 + Math.min(23, number(hours)) * 3600 + Math.min(59, number(minutes)) * 60;
}

function SharePanel({ ops, entry }: { ops: BrowserOps; entry: S3Object }) {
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

function ShareDialog({ ops, entry, onClose }: { ops: BrowserOps; entry: S3Object; onClose(): void }) {
  const { t } = ops;
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-lg" data-testid="s3-share-dialog">
        <DialogHeader>
          <DialogTitle>{t('s3:presigned_url.title')}</DialogTitle>
          <DialogDescription>{t('s3:presigned_url.description', { name: entry.name })}</DialogDescription>
        </DialogHeader>
        <SharePanel ops={ops} entry={entry} />
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t('common:close')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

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

function TagsDialog({ ops, entry, onClose }: { ops: BrowserOps; entry: S3Object; onClose(): void }) {
  const { t, connectionId, bucket } = ops;
  const [rows, setRows] = useState<Array<{ key: string; value: string }>>([]);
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
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-lg" data-testid="s3-tags-dialog">
        <DialogHeader>
          <DialogTitle>{t('s3:tags_mgmt.title')}</DialogTitle>
          <DialogDescription>{entry.name}</DialogDescription>
        </DialogHeader>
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
          <div className="flex flex-col gap-2">
            {rows.length === 0 ? <p className="text-sm text-muted-foreground">{t('s3:tags_mgmt.no_tags')}</p> : null}
            {rows.map((row, index) => (
              <div key={index} className="flex gap-2" data-testid="s3-tag-row">
                <Input
                  placeholder={t('s3:tags_mgmt.key_placeholder')}
                  value={row.key}
                  onChange={(event) =>
                    setRows((current) => current.map((r, i) => (i === index ? { ...r, key: event.target.value } : r)))
                  }
                />
                <Input
                  placeholder={t('s3:tags_mgmt.value_placeholder')}
                  value={row.value}
                  onChange={(event) =>
                    setRows((current) => current.map((r, i) => (i === index ? { ...r, value: event.target.value } : r)))
                  }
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
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t('common:cancel')}
          </Button>
          <Button data-testid="s3-dialog-ok" disabled={loading || readFailure !== null} onClick={() => void save()}>
            {t('common:confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** A bucket's access as the provider prefers to keep it: its policy, or its access list. */
export function readBucketAccess(ops: Pick<BrowserOps, 'connectionId' | 'caps'>, bucket: string): Promise<string> {
  const { caps, connectionId } = ops;
  if (caps.preferredAccessControl === 'policy' && caps.bucketPolicy)
    return S3Service.getBucketPolicy(connectionId, bucket);
  if (caps.bucketAcl) return S3Service.getBucketAcl(connectionId, bucket);
  return Promise.resolve('private');
}

function PermissionsDialog({
  ops,
  entry,
  forBucket,
  onClose,
}: {
  ops: BrowserOps;
  entry: S3Object;
  forBucket: boolean;
  onClose(): void;
}) {
  const { t, connectionId, bucket, caps } = ops;
  const offered = forBucket
    ? caps.supportedAcls
    : caps.supportedAcls.filter((name) => ['private', 'public-read', 'public-read-write'].includes(name));
  const initial = (acl: string | null | undefined) => (acl && offered.some((name) => name === acl) ? acl : 'private');
  const [choice, setChoice] = useState<string>(initial(entry.acl));
  // A bucket opened from inside it comes without its access: read it before offering a change.
  const [reading, setReading] = useState(forBucket && entry.acl === undefined && offered.length > 0);
  const [readFailure, setReadFailure] = useState<string | null>(null);
  useEffect(() => {
    if (!reading) return;
    let live = true;
    readBucketAccess(ops, entry.name)
      .then((acl) => live && setChoice(initial(acl)))
      .catch((failure: unknown) => live && setReadFailure(storeErrorText(failure)))
      .finally(() => live && setReading(false));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const confirm = async () => {
    try {
      if (!forBucket) {
        if (!caps.objectAcl) throw new Error(t('s3:permissions.object_not_supported'));
        await S3Service.putObjectAcl(connectionId, bucket, entry.key, choice);
        showMessage.success(t('s3:permissions.object_updated'));
      } else if (caps.preferredAccessControl === 'policy' && caps.bucketPolicy) {
        const level = choice === 'authenticated-read' ? 'private' : choice;
        if (!['private', 'public-read', 'public-read-write'].includes(level))
          throw new Error(t('s3:permissions.policy_level_unsupported', { level: choice }));
        await S3Service.putBucketPolicy(connectionId, entry.name, level);
        showMessage.success(t('s3:permissions.bucket_updated_policy'));
      } else if (caps.bucketAcl) {
        await S3Service.putBucketAcl(connectionId, entry.name, choice);
        showMessage.success(t('s3:permissions.bucket_updated'));
      } else throw new Error(t('s3:permissions.bucket_not_supported'));
      ops.setEntries((current) => current.map((item) => (item.key === entry.key ? { ...item, acl: choice } : item)));
      onClose();
    } catch (failure) {
      showMessage.error(`${t('s3:permissions.update_failed')}: ${storeErrorText(failure)}`);
    }
  };
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-md" data-testid="s3-permissions-dialog">
        <DialogHeader>
          <DialogTitle>{t('s3:permissions.dialog_title')}</DialogTitle>
          <DialogDescription>
            {t(forBucket ? 's3:permissions.bucket_description' : 's3:permissions.object_description', {
              name: entry.name,
            })}
          </DialogDescription>
        </DialogHeader>
        {readFailure ? (
          <p className="text-sm text-destructive" data-testid="s3-permissions-read-failure">
            {readFailure}
          </p>
        ) : null}
        {reading ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" />
            {t('s3:loading')}
          </p>
        ) : offered.length === 0 ? (
          <div className="text-sm">
            <p>{t('s3:permissions.not_supported')}</p>
            <p className="text-muted-foreground">
              {caps.alternatives?.ACL
                ? t('s3:permissions.use_alternative', {
                    alternative: alternativeName(caps.alternatives.ACL, t),
                  })
                : t('s3:permissions.no_acl_support')}
            </p>
          </div>
        ) : (
          <div className="flex flex-col gap-2" role="radiogroup">
            {offered.map((name) => (
              <label key={name} className="flex cursor-pointer items-start gap-2 rounded border p-2 text-sm">
                <input
                  type="radio"
                  name="s3-acl"
                  value={name}
                  data-testid={`s3-acl-${name}`}
                  checked={choice === name}
                  onChange={() => setChoice(name)}
                  className="mt-1"
                />
                <span>
                  <span className="font-medium">{t(`s3:permissions.${name}`)}</span>
                  <span className="block text-xs text-muted-foreground">{t(`s3:permissions.${name}_desc`)}</span>
                </span>
              </label>
            ))}
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t('common:cancel')}
          </Button>
          <Button data-testid="s3-dialog-ok" disabled={offered.length === 0 || reading} onClick={() => void confirm()}>
            {t('common:confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

// The fixed entries of the store's metadata answer, in the order they are shown.
const METADATA_ROWS: readonly { key: string; label: string }[] = [
  { key: 'ContentType', label: 'content_type' },
  { key: 'ContentLength', label: 'size' },
  { key: 'LastModified', label: 'last_modified' },
  { key: 'ETag', label: 'etag' },
  { key: 'StorageClass', label: 'storage_class' },
];
const USER_METADATA = 'x-amz-meta-';

/** What the store keeps about one object: its HEAD answer, the user's own entries included. */
function MetadataDialog({ ops, entry, onClose }: { ops: BrowserOps; entry: S3Object; onClose(): void }) {
  const { t, connectionId, bucket } = ops;
  const [metadata, setMetadata] = useState<Record<string, string> | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    S3Service.getObjectMetadata(connectionId, bucket, entry.key)
      .then((answer) => live && setMetadata(answer ?? {}))
      .catch((error: unknown) => {
        logger.warn(`metadata read failed: ${entry.key}`, error);
        if (live) setFailure(storeErrorText(error));
      });
    return () => {
      live = false;
    };
  }, [connectionId, bucket, entry.key]);
  const shown = (key: string, value: string): string => {
    // The exact count, and the rounded size where it says more.
    if (key === 'ContentLength' && /^\d+$/.test(value))
      return Number(value) < 1024
        ? t('s3:metadata.bytes_only', { bytes: value })
        : t('s3:metadata.bytes', { size: formatFileSize(Number(value)), bytes: value });
    if (key === 'LastModified') return formatTime(value);
    return value;
  };
  const user = Object.entries(metadata ?? {})
    .filter(([key]) => key.startsWith(USER_METADATA))
    .map(([key, value]) => [key.slice(USER_METADATA.length), value] as const)
    .sort(([a], [b]) => a.localeCompare(b));
  const row = (label: string, value: string, testId?: string) => (
    <div key={label} className="grid grid-cols-[9rem_1fr] gap-2 py-1 text-sm" data-testid={testId}>
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="break-all font-mono text-xs leading-5">{value}</dd>
    </div>
  );
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-lg" data-testid="s3-metadata-dialog">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <FileIcon entry={entry} />
            {t('s3:metadata.title')}
          </DialogTitle>
          <DialogDescription>{t('s3:metadata.description', { name: entry.name })}</DialogDescription>
        </DialogHeader>
        {failure ? (
          <p className="text-sm text-destructive" data-testid="s3-metadata-failure">
            {failure}
          </p>
        ) : metadata === null ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" />
            {t('s3:metadata.loading')}
          </p>
        ) : (
          <div className="flex flex-col gap-3">
            <dl className="divide-y">
              {row(t('s3:metadata.bucket'), bucket)}
              {row(t('s3:metadata.key'), entry.key)}
              {METADATA_ROWS.filter(({ key }) => metadata[key] !== undefined).map(({ key, label }) =>
                row(t(`s3:metadata.${label}`), shown(key, metadata[key]!), `s3-metadata-${key}`),
              )}
            </dl>
            <div>
              <h4 className="mb-1 text-sm font-medium">{t('s3:metadata.user')}</h4>
              {user.length === 0 ? (
                <p className="text-sm text-muted-foreground">{t('s3:metadata.no_user')}</p>
              ) : (
                <dl className="divide-y" data-testid="s3-metadata-user">
                  {user.map(([name, value]) => row(name, value, `s3-metadata-user-${name}`))}
                </dl>
              )}
            </div>
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onClose} data-testid="s3-metadata-close">
            {t('common:close')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

type SidePanel = 'info' | 'playlist' | 'filter';

function PreviewDialog({
  ops,
  actions,
  entry,
  onClose,
}: {
  ops: BrowserOps;
  actions: BrowserActions;
  entry: S3Object;
  onClose(): void;
}) {
  const { t, connectionId, bucket, caps } = ops;
  const [preview, setPreview] = useState<PreviewResult | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [tags, setTags] = useState<Record<string, string>>({});
  const [sharing, setSharing] = useState(false);
  const [panel, setPanel] = useState<SidePanel | null>('info');
  const [videoElement, setVideoElement] = useState<HTMLVideoElement | null>(null);
  const isVideo = isVideoFile(entry);
  // Every video preview starts from the folder's videos in listing order.
  const initial = useMemo(() => buildVideoPlaylist(ops.listing, entry), [ops.listing, entry]);
  const [playlist, setPlaylist] = useState<S3Object[]>(initial.playlist);
  const [unfiltered, setUnfiltered] = useState<S3Object[]>(initial.playlist);
  const [index, setIndex] = useState(initial.index);
  const container = useRef<HTMLDivElement>(null);
  const ext = extensionOf(entry.name);

  useEffect(() => {
    setPlaylist(initial.playlist);
    setUnfiltered(initial.playlist);
    setIndex(initial.index);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entry.key]);

  useEffect(() => {
    let live = true;
    let made: string | null = null;
    setPreview(null);
    setPreparing(false);
    setTags({});
    setVideoElement(null);
    if (bucket && caps.tagging)
      void getPreviewTags(connectionId, bucket, entry.key).then((found) => live && setTags(found));
    if (isVideo) setPreparing(true);
    loadFilePreview(connectionId, bucket, entry)
      .then((result) => {
        if (!live) {
          if (result.type === 'blob') revokePreviewUrl(result.content);
          if (result.tempFilePath) void tempFileCache.removeFile(result.tempFilePath);
          return;
        }
        if (result.type === 'blob') made = result.content;
        if (result.tempFilePath) ops.previewTemp.current = result.tempFilePath;
        setPreview(result);
      })
      .catch((failure: unknown) => {
        logger.error('preview failed', failure);
        if (!live) return;
        showMessage.error(`${t('s3:preview.failed')}: ${userErrorText(failure)}`);
        onClose();
      });
    return () => {
      live = false;
      revokePreviewUrl(made);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connectionId, bucket, entry.key]);

  // Nothing inside the preview may take the application window elsewhere.
  useEffect(() => {
    if (!preview) return;
    const guards = installPreviewGuards(
      container.current,
      () => Array.from(container.current?.querySelectorAll('iframe') ?? []),
      preview.content,
      t,
    );
    return () => removePreviewGuards(guards);
  }, [preview, t]);

  const closeAndForget = () => {
    const temp = ops.previewTemp.current;
    if (temp) {
      ops.previewTemp.current = null;
      void tempFileCache.removeFile(temp);
    }
    onClose();
  };

  const playAt = (list: S3Object[], at: number) => {
    const target = list[at];
    if (target && target.key !== entry.key) ops.preview(target);
  };
  const playlistHandlers = {
    onSelect: (at: number) => playAt(playlist, at),
    onRemove: (at: number) => {
      const removed = removeFromPlaylist(playlist, at, index);
      if (removed.next) {
        // Previewing another video builds the whole playlist again.
        if (removed.next.key !== entry.key) ops.preview(removed.next);
        return;
      }
      setPlaylist(removed.list);
      setUnfiltered((current) => current.filter((item) => item.key !== playlist[at]?.key));
      setIndex(removed.current);
    },
    onClear: () => {
      setPlaylist([]);
      setUnfiltered([]);
      setIndex(0);
    },
    onShuffle: () => {
      const current = playlist[index];
      const mixed = shuffleVideos(playlist);
      setPlaylist(mixed);
      setIndex(
        Math.max(
          0,
          mixed.findIndex((item) => item.key === current?.key),
        ),
      );
    },
    onMoveUp: (at: number) => setPlaylist((list) => moveItem(list, at, at - 1, index, setIndex)),
    onMoveDown: (at: number) => setPlaylist((list) => moveItem(list, at, at + 1, index, setIndex)),
  };

  const body = () => {
    if (!preview)
      return (
        <div className="flex items-center justify-center gap-2 p-10 text-sm" data-testid="s3-preview-loading">
          <Loader2 className="h-5 w-5 animate-spin" />
          {isVideo ? (
            <span className="flex flex-col">
              <span>{t(preparing ? 's3:preview.preparing_video' : 's3:preview.downloading_video')}</span>
              <span className="text-xs text-muted-foreground">
                {t('s3:preview.video_size_hint', { size: (entry.size / 1048576).toFixed(1) })}
              </span>
            </span>
          ) : (
            t('s3:preview.loading')
          )}
        </div>
      );
    if (preview.kind === 'image')
      return (
        <img
          src={preview.content}
          alt={entry.name}
          className="mx-auto object-contain"
          style={{ maxHeight: '65vh' }}
          data-testid="s3-preview-image"
        />
      );
    if (preview.kind === 'video')
      return (
        <div className="flex gap-3">
          <div className="min-w-0 flex-1">
            <VideoPlayer
              src={preview.content}
              object={{ ...entry, tags }}
              {...(preview.tempFilePath ? { tempFilePath: preview.tempFilePath } : {})}
              playlist={playlist}
              currentIndex={index}
              hasNext={index < playlist.length - 1}
              hasPrevious={index > 0}
              onNext={() => playAt(playlist, index + 1)}
              onPrevious={() => playAt(playlist, index - 1)}
              onVideoReady={setVideoElement}
            />
            <div className="mt-2 flex gap-1">
              {(['info', 'playlist', 'filter'] as const).map((name) => (
                <Button
                  key={name}
                  size="sm"
                  variant={panel === name ? 'secondary' : 'ghost'}
                  data-testid={`s3-video-panel-${name}`}
                  onClick={() => setPanel((current) => (current === name ? null : name))}
                >
                  {name === 'info' ? (
                    <Info className="mr-1 h-4 w-4" />
                  ) : name === 'playlist' ? (
                    <ListVideo className="mr-1 h-4 w-4" />
                  ) : (
                    <Filter className="mr-1 h-4 w-4" />
                  )}
                  {t(`s3:${name === 'info' ? 'video_info' : name === 'playlist' ? 'playlist' : 'video_filter'}.button`)}
                </Button>
              ))}
            </div>
          </div>
          {panel ? (
            <aside className="w-72 shrink-0 rounded border p-3">
              {panel === 'info' ? <VideoInfoPanel object={{ ...entry, tags }} video={videoElement} /> : null}
              {panel === 'playlist' ? (
                <VideoPlaylistPanel videos={playlist} currentIndex={index} {...playlistHandlers} />
              ) : null}
              {panel === 'filter' ? (
                <VideoFilterPanel
                  availableFormats={getVideoFormats(unfiltered)}
                  totalCount={unfiltered.length}
                  filteredCount={playlist.length}
                  maxFileSize={Math.max(0, ...unfiltered.map((item) => item.size))}
                  onFilterChange={(filter) => {
                    setPlaylist(filterVideos(unfiltered, filter));
                    setIndex(0);
                  }}
                />
              ) : null}
            </aside>
          ) : null}
        </div>
      );
    if (preview.kind === 'audio')
      return <audio src={preview.content} controls className="w-full" data-testid="s3-preview-audio" />;
    if (preview.kind === 'pdf')
      return (
        <iframe
          title={entry.name}
          src={preview.content}
          sandbox="allow-scripts allow-same-origin"
          referrerPolicy="no-referrer"
          className="h-[65vh] w-full border-0"
          data-testid="s3-preview-pdf"
        />
      );
    if (preview.kind === 'sheet')
      return (
        <iframe
          title={entry.name}
          src={preview.content}
          sandbox="allow-same-origin"
          referrerPolicy="no-referrer"
          className="h-[65vh] w-full rounded border bg-white"
          data-testid="s3-preview-sheet"
        />
      );
    if (preview.kind === 'text')
      return (
        <div>
          <div className="mb-1 text-xs uppercase text-muted-foreground">{ext}</div>
          <pre
            className="max-h-[600px] overflow-auto rounded bg-muted p-3 font-mono text-xs whitespace-pre-wrap"
            data-testid="s3-preview-text"
          >
            {preview.content}
          </pre>
        </div>
      );
    return (
      <div className="p-8 text-center text-sm text-muted-foreground">
        <p>{t('s3:preview.not_supported')}</p>
        <p>{t('s3:preview.download_to_view')}</p>
      </div>
    );
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className={isVideo ? 'max-w-6xl' : 'max-w-4xl'} data-testid="s3-preview-dialog">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2 truncate pr-8">
            <FileIcon entry={entry} />
            <span className="truncate">{entry.name}</span>
          </DialogTitle>
          <DialogDescription>
            {formatFileSize(entry.size)} · {formatTime(entry.lastModified)} · {ext ? ext.toUpperCase() : 'Unknown'}
          </DialogDescription>
        </DialogHeader>
        <div className="flex gap-2">
          {caps.downloadObject ? (
            <Button size="sm" variant="outline" onClick={() => void actions.download([entry])}>
              <Download className="mr-1 h-4 w-4" />
              {t('s3:download.title')}
            </Button>
          ) : null}
          {caps.presignedUrl ? (
            <Button size="sm" variant="outline" data-testid="s3-preview-share" onClick={() => setSharing(true)}>
              <Link className="mr-1 h-4 w-4" />
              {t('s3:presigned_url.generate')}
            </Button>
          ) : null}
        </div>
        {Object.keys(tags).length > 0 ? (
          <div className="flex flex-wrap gap-1" data-testid="s3-preview-tags">
            {Object.entries(tags).map(([key, value]) => (
              <span key={key} className="rounded bg-muted px-2 py-0.5 text-xs">
                {key}: {value}
              </span>
            ))}
          </div>
        ) : null}
        <div ref={container} className="min-h-0 overflow-auto">
          {body()}
        </div>
        <DialogFooter>
          {sharing ? (
            <SharePanel ops={ops} entry={entry} />
          ) : (
            <Button variant="outline" onClick={closeAndForget} data-testid="s3-preview-close">
              {t('common:close')}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** Moves one playlist entry, keeping the same video current. */
function moveItem(
  list: S3Object[],
  from: number,
  to: number,
  current: number,
  setCurrent: (index: number) => void,
): S3Object[] {
  if (to < 0 || to >= list.length) return list;
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item!);
  if (current === from) setCurrent(to);
  else if (current === to) setCurrent(from);
  return next;
}
