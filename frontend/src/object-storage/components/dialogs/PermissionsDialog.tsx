// A bucket's or object's access, as the store reports it.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { DialogFrame } from '@components';
import { showMessage } from '@core';

import { S3Service, type S3Object } from '../../api/s3Service';
import { storeErrorText } from '../../utils/storeErrors';
import type { BrowserOps } from '../../hooks/useS3Actions';
import { ConfirmFooter } from './ConfirmFooter';

/** A provider's way of setting access instead of ACLs, named in the page's language. */
function alternativeName(name: string, t: (key: string, options?: Record<string, unknown>) => string): string {
  return name === 'Bucket Policy' ? t('s3:permissions.alternative_bucket_policy') : name;
}

/** A bucket's access as the provider prefers to keep it: its policy, or its access list. */
export function readBucketAccess(ops: Pick<BrowserOps, 'connectionId' | 'caps'>, bucket: string): Promise<string> {
  const { caps, connectionId } = ops;
  if (caps.preferredAccessControl === 'policy' && caps.bucketPolicy)
    return S3Service.getBucketPolicy(connectionId, bucket);
  if (caps.bucketAcl) return S3Service.getBucketAcl(connectionId, bucket);
  return Promise.resolve('private');
}

/** Sets the chosen access on the object, or on the bucket as the provider keeps it. */
async function writeAccess(ops: BrowserOps, entry: S3Object, forBucket: boolean, choice: string): Promise<void> {
  const { t, connectionId, bucket, caps } = ops;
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
}

/** The access levels offered, or why there are none. */
function AccessChoices(props: {
  ops: BrowserOps;
  offered: readonly string[];
  choice: string;
  setChoice: (choice: string) => void;
}) {
  const { t, caps } = props.ops;
  const { offered, choice, setChoice } = props;
  if (offered.length === 0)
    return (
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
    );
  return (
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
  );
}

export function PermissionsDialog({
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
  const { t, caps } = ops;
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
      await writeAccess(ops, entry, forBucket, choice);
      ops.setEntries((current) => current.map((item) => (item.key === entry.key ? { ...item, acl: choice } : item)));
      onClose();
    } catch (failure) {
      showMessage.error(`${t('s3:permissions.update_failed')}: ${storeErrorText(failure)}`);
    }
  };
  return (
    <DialogFrame
      open
      onClose={onClose}
      testId="s3-permissions-dialog"
      className="max-w-md"
      title={t('s3:permissions.dialog_title')}
      description={t(forBucket ? 's3:permissions.bucket_description' : 's3:permissions.object_description', {
        name: entry.name,
      })}
    >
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
      ) : (
        <AccessChoices ops={ops} offered={offered} choice={choice} setChoice={setChoice} />
      )}
      <ConfirmFooter
        t={t}
        onCancel={onClose}
        onConfirm={() => void confirm()}
        disabled={offered.length === 0 || reading}
      />
    </DialogFrame>
  );
}
