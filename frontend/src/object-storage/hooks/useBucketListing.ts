// The browser's listing: the buckets at the root with their figures and access, inside a bucket
// the folders and objects of the current prefix page by page, with each object's access.
import { useCallback, useEffect, useRef, useState } from 'react';

import { logger, showMessage } from '@core';

import { S3Service, type AclFailure, type ProviderCapabilities, type S3Object } from '../api/s3Service';
import { aclFailureOf, storeErrorReason } from '../utils/storeErrors';

interface Session {
  isLoadingBuckets: boolean;
  loadSession: number;
  bucketStatsRequests: Set<string>;
  /** Access reads that failed, with what the user reads of the failure. */
  permissionFailureCache: Map<string, AclFailure>;
  objectPermissionsSession: number;
}

// Outlives the component, so that a second mount of one connection does not load twice.
const sessions = new Map<string, Session>();

function sessionOf(connectionId: string): Session {
  let session = sessions.get(connectionId);
  if (!session) {
    session = {
      isLoadingBuckets: false,
      loadSession: 0,
      bucketStatsRequests: new Set(),
      permissionFailureCache: new Map(),
      objectPermissionsSession: 0,
    };
    sessions.set(connectionId, session);
  }
  return session;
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

/** While a browser shows the connection; its leaving ends the figures still being read. */
function useSessionLifetime(connectionId: string): void {
  useEffect(() => {
    const id = Math.random().toString(36).slice(2, 8);
    logger.debug(`S3Browser mounted ${id}`);
    const session = sessionOf(connectionId);
    return () => {
      logger.debug(`S3Browser unmounted ${id}`);
      if (session.bucketStatsRequests.size > 0) {
        session.bucketStatsRequests.clear();
        session.loadSession += 1;
      }
      if (session.isLoadingBuckets) {
        logger.warn('bucket load still running at unmount');
        session.isLoadingBuckets = false;
      }
    };
  }, [connectionId]);
}

/** Starts a load of the buckets, ending the figures of an earlier one; null while one runs. */
function claimBucketLoad(session: Session): number | null {
  if (session.isLoadingBuckets) {
    logger.warn('bucket load already running');
    return null;
  }
  session.isLoadingBuckets = true;
  if (session.bucketStatsRequests.size > 0) {
    session.bucketStatsRequests.clear();
    session.loadSession += 1;
  }
  session.loadSession += 1;
  return session.loadSession;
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
  session: Session,
  connectionId: string,
  caps: ProviderCapabilities,
  name: string,
): Promise<Access> {
  const cacheKey = `bucket:${name}`;
  const known = session.permissionFailureCache.get(cacheKey);
  if (known) return { acl: null, aclFailure: known };
  try {
    if (caps.preferredAccessControl === 'policy' && caps.bucketPolicy)
      return { acl: await S3Service.getBucketPolicy(connectionId, name) };
    if (caps.bucketAcl) return { acl: await S3Service.getBucketAcl(connectionId, name) };
    return { acl: 'private' };
  } catch (error) {
    logger.warn(`bucket access read failed: ${name}`, error);
    const aclFailure = aclFailureOf(error);
    session.permissionFailureCache.set(cacheKey, aclFailure);
    return { acl: null, aclFailure };
  }
}

type BucketFigures = { name: string; stats: Awaited<ReturnType<typeof S3Service.getBucketStats>> | null; acl: Access };

/** Each bucket's object count and access, for the buckets still asked for by load `mine`. */
async function bucketFigures(
  session: Session,
  connectionId: string,
  caps: ProviderCapabilities,
  shown: S3Object[],
  mine: number,
): Promise<Map<string, BucketFigures>> {
  const results = await Promise.all(
    shown.map(async (entry) => {
      session.bucketStatsRequests.add(entry.name);
      const [stats, acl] = await Promise.all([
        S3Service.getBucketStats(connectionId, entry.name).catch((error: unknown) => {
          logger.error(`bucket statistics failed: ${entry.name}`, error);
          return null;
        }),
        readBucketAcl(session, connectionId, caps, entry.name),
      ]);
      const live = session.loadSession === mine && session.bucketStatsRequests.has(entry.name);
      return live ? { name: entry.name, stats, acl } : null;
    }),
  );
  return new Map(results.filter((r) => r !== null).map((r) => [r.name, r]));
}

function withFigures(entry: S3Object, found: BucketFigures | undefined): S3Object {
  if (!found) return entry;
  return { ...entry, ...found.acl, ...(found.stats ? { objectCount: found.stats.total_count } : {}) };
}

/** Reads the objects' access a few at a time; a newer listing stops an older read. */
async function readObjectAclsInto(
  session: Session,
  connectionId: string,
  caps: ProviderCapabilities,
  files: S3Object[],
  forBucket: string,
  setEntries: (update: (current: S3Object[]) => S3Object[]) => void,
): Promise<void> {
  session.objectPermissionsSession += 1;
  const mine = session.objectPermissionsSession;
  if (!caps.objectAcl) return;
  const todo = files.filter((entry) => !session.permissionFailureCache.has(`object:${forBucket}:${entry.key}`));
  const groupSize = todo.length > 20 ? 5 : Math.max(1, todo.length);
  for (let start = 0; start < todo.length; start += groupSize) {
    if (session.objectPermissionsSession !== mine) return;
    const group = todo.slice(start, start + groupSize);
    const read = await Promise.all(
      group.map(async (entry) => {
        try {
          return [entry.key, { acl: await S3Service.getObjectAcl(connectionId, forBucket, entry.key) }] as const;
        } catch (error) {
          logger.warn(`object access read failed: ${entry.key}`, error);
          const aclFailure = aclFailureOf(error);
          session.permissionFailureCache.set(`object:${forBucket}:${entry.key}`, aclFailure);
          return [entry.key, { acl: null, aclFailure }] as const;
        }
      }),
    );
    if (session.objectPermissionsSession !== mine) return;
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
  const listing = useRef(0);

  useSessionLifetime(connectionId);

  const loadBuckets = useCallback(async () => {
    const session = sessionOf(connectionId);
    const mine = claimBucketLoad(session);
    if (mine === null) return;
    setLoading(true);
    setLoadError(null);
    try {
      const buckets = await S3Service.listBuckets(connectionId);
      const shown = bucketEntries(buckets, search);
      setEntries(shown);
      setHasMore(false);
      setLoading(false);
      const byName = await bucketFigures(session, connectionId, caps, shown, mine);
      setEntries((current) => current.map((entry) => withFigures(entry, byName.get(entry.name))));
      session.bucketStatsRequests.clear();
    } catch (error) {
      logger.error('bucket listing failed', error);
      const failure = { title: t('s3:error.load_buckets_failed'), reason: storeErrorReason(error) };
      setEntries([]);
      setLoadError(failure);
      showMessage.error(`${failure.title}: ${failure.reason}`);
    } finally {
      session.isLoadingBuckets = false;
      setLoading(false);
    }
  }, [connectionId, search, caps, t]);

  const readObjectAcls = useCallback(
    (files: S3Object[], forBucket: string) =>
      readObjectAclsInto(sessionOf(connectionId), connectionId, caps, files, forBucket, setEntries),
    [connectionId, caps],
  );

  const loadEntries = useCallback(
    async (append: boolean) => {
      if (!bucket) return;
      const mine = ++listing.current;
      setLoading(true);
      if (!append) setLoadError(null);
      try {
        const page = await S3Service.listObjects(connectionId, bucket, path, 100, append ? token : undefined);
        if (mine !== listing.current) return;
        const shown = pageEntries(page, path, search, showHidden);
        setEntries((current) => (append ? [...current, ...shown] : shown));
        setToken(page.nextContinuationToken);
        setHasMore(page.isTruncated);
        const files = shown.filter((entry) => !entry.isDirectory);
        void readObjectAcls(files, bucket);
      } catch (error) {
        logger.error('object listing failed', error);
        if (mine !== listing.current) return;
        const failure = { title: t('s3:error.load_objects_failed'), reason: storeErrorReason(error) };
        // A page that could not be appended leaves the ones shown; a first page shows why it is missing.
        if (!append) {
          setEntries([]);
          setHasMore(false);
          setLoadError(failure);
        }
        showMessage.error(`${failure.title}: ${failure.reason}`);
      } finally {
        if (mine === listing.current) setLoading(false);
      }
    },
    [bucket, path, token, connectionId, search, showHidden, t, readObjectAcls],
  );

  const reload = useCallback(() => {
    if (bucket) {
      const session = sessionOf(connectionId);
      session.bucketStatsRequests.clear();
      void loadEntries(false);
    } else void loadBuckets();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [connectionId, bucket, path, search, showHidden]);

  return { entries, setEntries, loading, setLoading, loadError, setToken, hasMore, setHasMore, loadEntries, reload };
}
