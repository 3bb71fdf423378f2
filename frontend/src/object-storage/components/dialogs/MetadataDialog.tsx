// An object's properties and user metadata.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@components';
import { logger } from '@core';

import { S3Service, type S3Object } from '../../api/s3Service';
import { formatFileSize, formatTime } from '../../utils/files';
import { storeErrorText } from '../../utils/storeErrors';
import { FileIcon } from '../FileIcon';
import type { BrowserOps } from '../../hooks/useS3Actions';

// The store's standard entries of its metadata answer, in the order they are shown.
const METADATA_ROWS: readonly { key: string; label: string }[] = [
  { key: 'ContentType', label: 'content_type' },
  { key: 'ContentLength', label: 'size' },
  { key: 'LastModified', label: 'last_modified' },
  { key: 'ETag', label: 'etag' },
  { key: 'StorageClass', label: 'storage_class' },
  { key: 'CacheControl', label: 'cache_control' },
  { key: 'ContentDisposition', label: 'content_disposition' },
  { key: 'ContentEncoding', label: 'content_encoding' },
  { key: 'ContentLanguage', label: 'content_language' },
  { key: 'ContentRange', label: 'content_range' },
  { key: 'Expires', label: 'expires' },
  { key: 'Expiration', label: 'expiration' },
  { key: 'WebsiteRedirectLocation', label: 'website_redirect' },
  { key: 'AcceptRanges', label: 'accept_ranges' },
  { key: 'VersionId', label: 'version_id' },
  { key: 'DeleteMarker', label: 'delete_marker' },
  { key: 'ServerSideEncryption', label: 'server_side_encryption' },
  { key: 'SSECustomerAlgorithm', label: 'sse_customer_algorithm' },
  { key: 'SSECustomerKeyMD5', label: 'sse_customer_key_md5' },
  { key: 'SSEKMSKeyId', label: 'sse_kms_key_id' },
  { key: 'BucketKeyEnabled', label: 'bucket_key_enabled' },
  { key: 'Restore', label: 'restore' },
  { key: 'ArchiveStatus', label: 'archive_status' },
  { key: 'MissingMeta', label: 'missing_meta' },
  { key: 'RequestCharged', label: 'request_charged' },
  { key: 'ReplicationStatus', label: 'replication_status' },
  { key: 'PartsCount', label: 'parts_count' },
  { key: 'TagCount', label: 'tag_count' },
  { key: 'ObjectLockMode', label: 'object_lock_mode' },
  { key: 'ObjectLockRetainUntilDate', label: 'object_lock_retain_until' },
  { key: 'ObjectLockLegalHoldStatus', label: 'object_lock_legal_hold' },
  { key: 'ChecksumCRC32', label: 'checksum_crc32' },
  { key: 'ChecksumCRC32C', label: 'checksum_crc32c' },
  { key: 'ChecksumCRC64NVME', label: 'checksum_crc64nvme' },
  { key: 'ChecksumSHA1', label: 'checksum_sha1' },
  { key: 'ChecksumSHA256', label: 'checksum_sha256' },
  { key: 'ChecksumType', label: 'checksum_type' },
];

const USER_METADATA = 'x-amz-meta-';

function MetadataRow({ label, value, testId }: { label: string; value: string; testId?: string }) {
  return (
    <div className="grid grid-cols-[9rem_1fr] gap-2 py-1 text-sm" data-testid={testId}>
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="break-all font-mono text-xs leading-5">{value}</dd>
    </div>
  );
}

function MetadataList(props: {
  metadata: Record<string, string>;
  bucket: string;
  entry: S3Object;
  t: BrowserOps['t'];
}) {
  const { metadata, t } = props;
  const shown = (key: string, value: string): string => {
    // The exact count, and the rounded size where it says more.
    if (key === 'ContentLength' && /^\d+$/.test(value))
      return Number(value) < 1024
        ? t('s3:metadata.bytes_only', { bytes: value })
        : t('s3:metadata.bytes', { size: formatFileSize(Number(value)), bytes: value });
    if (key === 'LastModified') return formatTime(value);
    return value;
  };
  const user = Object.entries(metadata)
    .filter(([key]) => key.startsWith(USER_METADATA))
    .map(([key, value]) => [key.slice(USER_METADATA.length), value] as const)
    .sort(([a], [b]) => a.localeCompare(b));
  return (
    <div className="flex flex-col gap-3">
      <dl className="divide-y">
        <MetadataRow label={t('s3:metadata.bucket')} value={props.bucket} />
        <MetadataRow label={t('s3:metadata.key')} value={props.entry.key} />
        {METADATA_ROWS.filter(({ key }) => metadata[key] !== undefined).map(({ key, label }) => (
          <MetadataRow
            key={label}
            label={t(`s3:metadata.${label}`)}
            value={shown(key, metadata[key]!)}
            testId={`s3-metadata-${key}`}
          />
        ))}
      </dl>
      <div>
        <h4 className="mb-1 text-sm font-medium">{t('s3:metadata.user')}</h4>
        {user.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('s3:metadata.no_user')}</p>
        ) : (
          <dl className="divide-y" data-testid="s3-metadata-user">
            {user.map(([name, value]) => (
              <MetadataRow key={name} label={name} value={value} testId={`s3-metadata-user-${name}`} />
            ))}
          </dl>
        )}
      </div>
    </div>
  );
}

/** What the store keeps about one object: its HEAD answer, the user's own entries included. */
export function MetadataDialog({ ops, entry, onClose }: { ops: BrowserOps; entry: S3Object; onClose(): void }) {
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
          <MetadataList metadata={metadata} bucket={bucket} entry={entry} t={t} />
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
