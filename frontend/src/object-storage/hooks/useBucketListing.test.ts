import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { getProviderCapabilities, S3Service } from '../api/s3Service';
import { useBucketListing, type ListingInput } from './useBucketListing';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/**
 * A store whose bucket figures (and with `slowList` its bucket list) answer only when told: a
 * listing can be overtaken while it waits.
 */
function slowStore(slowList = false) {
  const pending: (() => void)[] = [];
  const buckets = [{ name: 'media', creationDate: new Date(0) }];
  vi.spyOn(S3Service, 'listBuckets').mockImplementation(() =>
    slowList ? new Promise((resolve) => pending.push(() => resolve(buckets))) : Promise.resolve(buckets),
  );
  vi.spyOn(S3Service, 'getBucketStats').mockImplementation(
    () => new Promise((resolve) => pending.push(() => resolve({ total_count: 7 } as never))),
  );
  vi.spyOn(S3Service, 'getBucketAcl').mockResolvedValue('private');
  vi.spyOn(S3Service, 'listObjects').mockResolvedValue({
    objects: [{ key: 'pixel.png', name: 'pixel.png', size: 1, lastModified: new Date(0), isDirectory: false }],
    commonPrefixes: [],
    isTruncated: false,
    keyCount: 1,
  } as never);
  return () => pending.splice(0).forEach((answer) => answer());
}

const input = (bucket = ''): ListingInput => ({
  connectionId: 'store',
  caps: getProviderCapabilities('minio'),
  bucket,
  path: '',
  search: '',
  showHidden: false,
  t: (key) => key,
});

const names = (listing: { current: { entries: { name: string }[] } }) =>
  listing.current.entries.map((entry) => entry.name);

describe('a bucket listing overtaken while it reads the figures', () => {
  it.each([
    ['a second browser of the same connection', true],
    ['the same browser listing the buckets again', false],
  ])('%s lists the buckets', async (_name, secondBrowser) => {
    const answer = slowStore();
    const first = renderHook(() => useBucketListing(input()));
    await act(() => void first.result.current.reload());
    await waitFor(() => expect(names(first.result)).toEqual(['media']));
    const other = secondBrowser ? renderHook(() => useBucketListing(input())).result : first.result;
    act(() => {
      other.current.setEntries([]);
      other.current.setLoading(true);
      other.current.reload();
    });
    await waitFor(() => expect(names(other)).toEqual(['media']));
    expect(other.current.loading).toBe(false);
    await act(async () => answer());
    await waitFor(() => expect(other.current.entries[0]?.objectCount).toBe(7));
  });

  it('a bucket list answering late does not replace the bucket opened meanwhile', async () => {
    const answer = slowStore(true);
    let bucket = '';
    const listing = renderHook(() => useBucketListing(input(bucket)));
    act(() => listing.result.current.reload());
    bucket = 'media';
    listing.rerender();
    await act(() => void listing.result.current.reload());
    await waitFor(() => expect(names(listing.result)).toEqual(['pixel.png']));
    await act(async () => answer());
    await act(async () => answer());
    expect(names(listing.result)).toEqual(['pixel.png']);
    expect(listing.result.current.loading).toBe(false);
  });
});
