import { describe, expect, it } from 'vitest';

import { getProviderCapabilities, getSupportedAcls } from './api/s3Service';
import { bucketNameError, folderNameError, lifetimeSeconds, tagMapOf } from './components/S3Dialogs';
import {
  buildBreadcrumbs,
  extensionOf,
  formatFileSize,
  isImageFile,
  isPreviewable,
  isVideoFile,
  joinObjectPath,
} from './utils/files';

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
