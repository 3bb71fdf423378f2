import { describe, expect, it } from 'vitest';

import { getProviderCapabilities, getSupportedAcls } from './api/s3Service';
import { resizeColumns } from './components/S3Table';
import { bucketNameError, folderNameError } from './components/dialogs/NameDialog';
import { lifetimeSeconds } from './components/dialogs/ShareDialog';
import { tagMapOf } from './components/dialogs/TagsDialog';
import {
  buildBreadcrumbs,
  extensionOf,
  formatFileSize,
  isImageFile,
  isPreviewable,
  isVideoFile,
  joinObjectPath,
} from './utils/files';
import { sheetDocument } from './utils/preview';
import { TempFileCache } from './utils/tempFileCache';
import {
  bitRateOf,
  buildVideoPlaylist,
  filterVideos,
  formatDuration,
  getVideoFormats,
  removeFromPlaylist,
  resolutionClass,
  shuffleVideos,
  type VideoFilter,
} from './utils/video';

describe('object keys and sizes', () => {
  it.each([
    ['a/', 'x', 'a/x'],
    ['a', 'x', 'a/x'],
    ['', 'x', 'x'],
  ])('joins %j and %j', (prefix, name, joined) => expect(joinObjectPath(prefix, name)).toBe(joined));

  it.each([
    [0, '0 Bytes'],
    [1536, '1.5 KB'],
    [1048576, '1 MB'],
  ])('formats %d bytes', (bytes, text) => expect(formatFileSize(bytes)).toBe(text));

  it('builds crumbs for a bucket and its folders', () => {
    expect(buildBreadcrumbs('', 'a/')).toEqual([]);
    expect(buildBreadcrumbs('b', 'x/y/')).toEqual([
      { name: 'b', path: '', isBucket: true },
      { name: 'x', path: 'x/', isBucket: false },
      { name: 'y', path: 'x/y/', isBucket: false },
    ]);
  });

  it('tells file kinds by extension', () => {
    const file = (name: string) => ({ name, isDirectory: false });
    expect(extensionOf('README')).toBe('readme');
    expect(isPreviewable(file('README')) || isImageFile(file('README'))).toBe(false);
    expect(isPreviewable(file('clip.mov'))).toBe(false);
    expect(isVideoFile(file('clip.mov'))).toBe(true);
    expect(isPreviewable({ name: 'a.txt', isDirectory: true })).toBe(false);
  });
});

describe('name rules', () => {
  it.each([
    ['', 's3:bucket.name_required'],
    ['ab', 's3:bucket.name_length_error'],
    ['Abc', 's3:bucket.name_format_error'],
    ['-abc', 's3:bucket.name_start_end_error'],
    ['a..b', 's3:bucket.name_consecutive_dots'],
    ['192.168.1.1', 's3:bucket.name_ip_format'],
    ['taken', 's3:bucket.name_exists'],
    ['fresh.bucket-1', null],
  ])('bucket %j', (name, error) => expect(bucketNameError(name, ['taken'])).toBe(error));

  it.each([
    ['  ', 's3:folder.name_required'],
    ['a/b', 's3:folder.name_no_slash'],
    ['..', 's3:folder.name_invalid'],
    ['old', 's3:folder.name_exists'],
    ['  new  ', null],
  ])('folder %j', (name, error) => expect(folderNameError(name, ['old'])).toBe(error));

  it('turns a lifetime into seconds', () => {
    expect(lifetimeSeconds('0', '0', '0')).toBe(0);
    expect(lifetimeSeconds('1', '0', '0')).toBe(86400);
    expect(lifetimeSeconds('x', '2', '30')).toBe(9000);
  });

  it('keeps only tag rows with key and value, the later key winning', () => {
    expect(
      tagMapOf([
        { key: ' a ', value: '1' },
        { key: 'b', value: '' },
        { key: 'a', value: ' 2 ' },
      ]),
    ).toEqual({ a: '2' });
  });
});

describe('provider capabilities', () => {
  it('gives the s3 row to unknown providers and withholds what a provider lacks', () => {
    expect(getProviderCapabilities('nobody')).toEqual(getProviderCapabilities('s3'));
    expect(getProviderCapabilities(undefined).supportedAcls).toHaveLength(4);
    const r2 = getProviderCapabilities('cloudflare-r2');
    expect([r2.bucketAcl, r2.objectAcl, r2.tagging, r2.bucketPolicy]).toEqual([false, false, false, true]);
    expect(r2.alternatives?.ACL).toBe('Bucket Policy');
    expect(getSupportedAcls('aliyun-oss')).toEqual(['private', 'public-read']);
    expect(getProviderCapabilities('imgur').createBucket).toBe(false);
  });
});

describe('video playlist and formatting', () => {
  const file = (name: string, size = 1) => ({
    key: `v/${name}`,
    name,
    size,
    lastModified: new Date(0),
    isDirectory: false,
  });
  const folder = { key: 'v/sub/', name: 'sub', size: 0, lastModified: new Date(0), isDirectory: true };

  it('builds the playlist from the listing in its order', () => {
    const listing = [file('b.mp4'), folder, file('notes.txt'), file('a.MOV'), file('c.m4v')];
    expect(buildVideoPlaylist(listing, listing[3]!)).toEqual({
      playlist: [listing[0], listing[3], listing[4]],
      index: 1,
    });
    expect(buildVideoPlaylist(listing, file('gone.mp4')).index).toBe(0);
  });

  it.each([
    ['the current last of three hands over to the middle one', 2, 2, { list: ['a', 'b'], current: 2, next: 'b' }],
    ['the current first hands over to the next', 0, 0, { list: ['b', 'c'], current: 0, next: 'b' }],
    ['one before the current moves it back', 0, 2, { list: ['b', 'c'], current: 1 }],
    ['one after the current keeps it', 2, 0, { list: ['a', 'b'], current: 0 }],
  ])('removing from a playlist: %s', (_, at, current, expected) =>
    expect(removeFromPlaylist(['a', 'b', 'c'], at, current)).toEqual(expected),
  );
  it('removing the only, current entry leaves an empty playlist', () =>
    expect(removeFromPlaylist(['a'], 0, 0)).toEqual({ list: [], current: 0 }));

  it('shuffles by Fisher-Yates without losing entries', () => {
    expect(shuffleVideos([1, 2, 3, 4], () => 0)).toEqual([2, 3, 4, 1]);
    expect(shuffleVideos([1, 2, 3, 4], () => 0.999)).toEqual([1, 2, 3, 4]);
  });

  it('lists formats and filters by format and size', () => {
    const list = [file('a.mp4', 10), file('b.webm', 500), file('c.mp4', 900), file('README')];
    expect(getVideoFormats(list)).toEqual(['mp4', 'webm']);
    const names = (filter: VideoFilter) => filterVideos(list, filter).videos.map((e) => e.name);
    expect(names({ formats: ['mp4'], maxSize: 899 })).toEqual(['a.mp4']);
    expect(names({ minSize: 500 })).toEqual(['b.webm', 'c.mp4']);
  });

  it.each([
    [3725, '1:02:05'],
    [65, '1:05'],
    [0, '0:00'],
    [Number.NaN, '0:00'],
  ])('shows %d seconds as %s', (seconds, text) => expect(formatDuration(seconds)).toBe(text));

  it.each([
    [3840, 2160, '4K/UHD'],
    [1920, 1080, 'Full HD'],
    [1919, 1080, 'HD'],
    [854, 480, 'SD'],
    [640, 360, 'Low'],
  ])('classes %dx%d as %s', (width, height, name) => expect(resolutionClass(width, height)).toBe(name));

  it('gives the bit rate once size and duration are known', () => {
    expect(bitRateOf(1_000_000, 8)).toBe(1000);
    expect(bitRateOf(1_000_000, Number.NaN)).toBeNull();
  });
});

describe('temporary preview files', () => {
  const MIB = 1024 * 1024;

  it('removes the oldest files past 500 MiB and keeps an entry whose delete failed', async () => {
    let now = 1000;
    const deleted: string[] = [];
    let refuse = false;
    const cache = new TempFileCache(
      async (path) => {
        if (refuse) throw new Error('busy');
        deleted.push(path);
      },
      () => now,
    );
    await cache.addFile('/c/old.mp4', 300 * MIB);
    now += 1;
    await cache.addFile('/c/new.mp4', 250 * MIB);
    expect(deleted).toEqual(['/c/old.mp4']);
    expect(cache.getStats()).toMatchObject({ fileCount: 1, totalSize: 250 * MIB, utilizationPercent: 50 });
    refuse = true;
    await cache.removeFile('/c/new.mp4');
    expect(cache.getStats().fileCount).toBe(1);
    refuse = false;
    now += 25 * 3600 * 1000;
    await cache.cleanupExpiredFiles();
    expect(cache.getStats().fileCount).toBe(0);
  });
});

describe('list columns', () => {
  const start = { name: 400, size: 150, count: 150, permissions: 150, modified: 200 };
  it.each([
    [50, { name: 450, size: 100 }],
    [200, { name: 470, size: 80 }],
    [-400, { name: 80, size: 470 }],
  ])('moves %d pixels between name and size within the minimum', (delta, expected) =>
    expect(resizeColumns(start, 'name', 'size', delta)).toEqual({ ...start, ...expected }),
  );
});

describe('spreadsheet preview', () => {
  it('puts the first sheet into a page that runs nothing and escapes every cell', async () => {
    const { default: ExcelJS } = await import('exceljs');
    const workbook = new ExcelJS.Workbook();
    const sheet = workbook.addWorksheet('first');
    sheet.addRow(['name', 'note']);
    sheet.addRow(['<img src=x onerror=alert(1)>', 'a & b']);
    workbook.addWorksheet('second').addRow(['hidden']);
    const bytes = new Uint8Array(await workbook.xlsx.writeBuffer());
    const html = await sheetDocument(bytes);
    expect(html).toContain(`content="default-src 'none'; style-src 'unsafe-inline';"`);
    expect(html).toContain('<th>name</th><th>note</th>');
    expect(html).toContain('<td>&lt;img src=x onerror=alert(1)&gt;</td><td>a &amp; b</td>');
    expect(html).not.toContain('hidden');
  });
});
