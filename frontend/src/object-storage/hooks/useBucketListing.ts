// The browser's listing: the buckets at the root with their figures and access, inside a bucket
// the folders and objects of the current prefix page by page, with each object's access.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';

import { logger, showMessage } from '@core';

import { S3Service, type AclFailure, type ProviderCapabilities, type S3Object } from '../api/s3Service';
import { aclFailureOf, storeErrorReason } from '../utils/storeErrors';

// What a store refused to tell of an entry's access, asked once per page whichever browser asks.
const permissionFailures = new Map<string, Map<string, AclFailure>>();

function failuresOf(connectionId: string): Map<string, AclFailure> {
  let failures = permissionFailures.get(connectionId);
  if (!failures) {
    failures = new Map();
    permissionFailures.set(connectionId, failures);
  }
  return failures;
}

/**
 * One browser's loads: each listing (buckets or objects) and each run of access reads is numbered,
 * and only the latest writes into the list. Two tabs of one connection each list for themselves.
 */
interface Loads {
  listing: number;
  objectPermissions: number;
}

/** A bucket as an entry of the list, as the root lists it. */
export function bucketEntry(name: string, creationDate?: Date): S3Object {
  return { key: `${name}/`, name, size: 0, lastModified: creationDate ?? new Date(), isDirectory: true };
}

export interface ListingInput {
  connectionId: string;
  caps: ProviderCapabilities;
  bucket: string;
  path: string;
  search: string;
  showHidden: boolean;
  t: (key: string, options?: Record<string, unknown>) => string;
}

/** A browser that leaves ends its loads still running: none of them writes any more. */
function useLoadsLifetime(loads: MutableRefObject<Loads>): void {
  useEffect(() => {
    const current = loads.current;
    return () => {
      current.listing += 1;
      current.objectPermissions += 1;
    };
  }, [loads]);
}

function bucketEntries(buckets: { name: string; creationDate?: Date }[], search: string): S3Object[] {
  const needle = search.toLowerCase();
  return buckets
    .filter((entry) => !needle || entry.name.toLowerCase().includes(needle))
    .map((entry) => bucketEntry(entry.name, entry.creationDate));
}

type Access = { acl: string | null; aclFailure?: AclFailure };

// A read that failed says nothing about the bucket: it shows as unknown (or as not supported by
// the store), never as private.
async function readBucketAcl(
  failures: Map<string, AclFailure>,
  connectionId: string,
  caps: ProviderCapabilities,
  name: string,
): Promise<Access> {
  const cacheKey = `bucket:${name}`;
  const known = failures.get(cacheKey);
  if (known) return { acl: null, aclFailure: known };
  try {
    if (caps.preferredAccessControl === 'policy' && caps.bucketPolicy)
      return { acl: await S3Service.getBucketPolicy(connectionId, name) };
    if (caps.bucketAcl) return { acl: await S3Service.getBucketAcl(connectionId, name) };
    return { acl: 'private' };
  } catch (error) {
    logger.warn(`bucket access read failed: ${name}`, error);
    const aclFailure = aclFailureOf(error);
    failures.set(cacheKey, aclFailure);
    return { acl: null, aclFailure };
  }
}

type BucketFigures = { name: string; stats: Awaited<ReturnType<typeof S3Service.getBucketStats>> | null; acl: Access };

/** Each bucket's object count and access. */
async function bucketFigures(
  connectionId: string,
  caps: ProviderCapabilities,
  shown: S3Object[],
): Promise<Map<string, BucketFigures>> {
  const failures = failuresOf(connectionId);
  const results = await Promise.all(
    shown.map(async (entry) => {
      const [stats, acl] = await Promise.all([
        S3Service.getBucketStats(connectionId, entry.name).catch((error: unknown) => {
          logger.error(`bucket statistics failed: ${entry.name}`, error);
          return null;
        }),
        readBucketAcl(failures, connectionId, caps, entry.name),
      ]);
      return { name: entry.name, stats, acl };
    }),
  );
  return new Map(results.map((r) => [r.name, r]));
}

function withFigures(entry: S3Object, found: BucketFigures | undefined): S3Object {
  if (!found) return entry;
  return { ...entry, ...found.acl, ...(found.stats ? { objectCount: found.stats.total_count } : {}) };
}

/** Reads the objects' access a few at a time; a newer listing stops an older read. */
async function readObjectAclsInto(
  loads: Loads,
  connectionId: string,
  caps: ProviderCapabilities,
  files: S3Object[],
  forBucket: string,
  setEntries: (update: (current: S3Object[]) => S3Object[]) => void,
): Promise<void> {
  loads.objectPermissions += 1;
  const mine = loads.objectPermissions;
  if (!caps.objectAcl) return;
  const failures = failuresOf(connectionId);
  const todo = files.filter((entry) => !failures.has(`object:${forBucket}:${entry.key}`));
  const groupSize = todo.length > 20 ? 5 : Math.max(1, todo.length);
  for (let start = 0; start < todo.length; start += groupSize) {
    if (loads.objectPermissions !== mine) return;
    const group = todo.slice(start, start + groupSize);
    const read = await Promise.all(
      group.map(async (entry) => {
        try {
          return [entry.key, { acl: await S3Service.getObjectAcl(connectionId, forBucket, entry.key) }] as const;
        } catch (error) {
          logger.warn(`object access read failed: ${entry.key}`, error);
          const aclFailure = aclFailureOf(error);
          failures.set(`object:${forBucket}:${entry.key}`, aclFailure);
          return [entry.key, { acl: null, aclFailure }] as const;
        }
      }),
    );
    if (loads.objectPermissions !== mine) return;
    const acls = new Map<string, Access>(read);
    setEntries((current) =>
      current.map((entry) => (acls.has(entry.key) ? { ...entry, ...acls.get(entry.key)! } : entry)),
    );
  }
  setEntries((current) =>
    current.map((entry) => (entry.isDirectory && entry.acl === undefined ? { ...entry, acl: null } : entry)),
  );
}

/** The folders and objects of one page of a prefix, as the browser lists them. */
function pageEntries(
  page: Awaited<ReturnType<typeof S3Service.listObjects>>,
  path: string,
  search: string,
  showHidden: boolean,
): S3Object[] {
  const prefixes = new Set(page.commonPrefixes);
  const files = page.objects.filter(
    (entry) =>
      entry.name !== '' &&
      !entry.isDirectory &&
      !prefixes.has(entry.key) &&
      !prefixes.has(`${entry.key}/`) &&
      !entry.key.endsWith('/'),
  );
  const folders: S3Object[] = [];
  for (const prefix of page.commonPrefixes) {
    const name = prefix.slice(path.length).replace(/\/$/, '');
    if (!name) {
      logger.warn(`prefix without a name skipped: ${prefix}`);
      continue;
    }
    folders.push({ key: prefix, name, size: 0, lastModified: new Date(), isDirectory: true });
  }
  const needle = search.toLowerCase();
  return [...folders, ...files].filter(
    (entry) => (showHidden || !entry.name.startsWith('.')) && (!needle || entry.name.toLowerCase().includes(needle)),
  );
}

export function useBucketListing({ connectionId, caps, bucket, path, search, showHidden, t }: ListingInput) {
  const [entries, setEntries] = useState<S3Object[]>([]);
  const [loading, setLoading] = useState(false);
  const [token, setToken] = useState<string | undefined>();
  const [hasMore, setHasMore] = useState(false);
  // A refused listing is shown in place of the list, never as an empty folder.
  const [loadError, setLoadError] = useState<{ title: string; reason: string } | null>(null);
  const loads = useRef<Loads>({ listing: 0, objectPermissions: 0 });

  useLoadsLifetime(loads);

  const loadBuckets = useCallback(async () => {
    const mine = ++loads.current.listing;
    setLoading(true);
    setLoadError(null);
    try {
      const buckets = await S3Service.listBuckets(connectionId);
      if (mine !== loads.current.listing) return;
      const shown = bucketEntries(buckets, search);
      setEntries(shown);
      setHasMore(false);
      setLoading(false);
      const byName = await bucketFigures(connectionId, caps, shown);
      if (mine !== loads.current.listing) return;
      setEntries((current) => current.map((entry) => withFigures(entry, byName.get(entry.name))));
    } catch (error) {
      logger.error('bucket listing failed', error);
      if (mine !== loads.current.listing) return;
      const failure = { title: t('s3:error.load_buckets_failed'), reason: storeErrorReason(error) };
      setEntries([]);
      setLoadError(failure);
      showMessage.error(`${failure.title}: ${failure.reason}`);
    } finally {
      if (mine === loads.current.listing) setLoading(false);
    }
  }, [connectionId, search, caps, t]);

  const readObjectAcls = useCallback(
    (files: S3Object[], forBucket: string) =>
      readObjectAclsInto(loads.current, connectionId, caps, files, forBucket, setEntries),
    [connectionId, caps],
  );

  const loadEntries = useCallback(
    async (append: boolean) => {
      if (!bucket) return;
      const mine = ++loads.current.listing;
      setLoading(true);
      if (!append) setLoadError(null);
      try {
        const page = await S3Service.listObjects(connectionId, bucket, path, 100, append ? token : undefined);
        if (mine !== loads.current.listing) return;
        const shown = pageEntries(page, path, search, showHidden);
        setEntries((current) => (append ? [...current, ...shown] : shown));
        setToken(page.nextContinuationToken);
        setHasMore(page.isTruncated);
        const files = shown.filter((entry) => !entry.isDirectory);
        void readObjectAcls(files, bucket);
      } catch (error) {
        logger.error('object listing failed', error);
        if (mine !== loads.current.listing) return;
        const failure = { title: t('s3:error.load_objects_failed'), reason: storeErrorReason(error) };
        // A page that could not be appended leaves the ones shown; a first page shows why it is missing.
        if (!append) {
          setEntries([]);
          setHasMore(false);
          setLoadError(failure);
        }
        showMessage.error(`${failure.title}: ${failure.reason}`);
      } finally {
        if (mine === loads.current.listing) setLoading(false);
      }
    },
    [bucket, path, token, connectionId, search, showHidden, t, readObjectAcls],
  );

  const reload = useCallback(() => {
    if (bucket) void loadEntries(false);
    else void loadBuckets();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connectionId, bucket, path, search, showHidden]);

  return { entries, setEntries, loading, setLoading, loadError, setToken, hasMore, setHasMore, loadEntries, reload };
}
