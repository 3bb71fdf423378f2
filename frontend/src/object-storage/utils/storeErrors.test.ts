import { readFileSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { BackendFailure, type FailureRecord } from '@core';
import { i18n } from '@i18n';

import { aclFailureOf, parseStoreFailure, storeErrorReason, storeErrorText } from './storeErrors';

const locale = (language: string, namespace: string): Record<string, unknown> =>
  JSON.parse(readFileSync(path.resolve(__dirname, `../../../public/locales/${language}/${namespace}.json`), 'utf8'));

beforeAll(async () => {
  if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
  for (const language of ['en-US', 'zh-CN'])
    for (const namespace of ['s3', 'errors']) i18n.addResourceBundle(language, namespace, locale(language, namespace));
});

afterAll(async () => {
  await i18n.changeLanguage('en-US');
});

const NOT_IMPLEMENTED =
  'NotImplemented: A header you provided implies functionality that is not implemented (HTTP 501)';

// The back end's texts as its tests against the stores and the test double fix them.
const rows = [
  {
    name: 'a store without bucket policies',
    text: `Failed to get bucket policy: ${NOT_IMPLEMENTED}`,
    'en-US': 'The store does not support bucket policies (NotImplemented)',
    'zh-CN': '存储服务不支持存储桶策略（NotImplemented）',
  },
  {
    name: 'a store without object tagging',
    text: `Failed to put object tagging: ${NOT_IMPLEMENTED}`,
    'en-US': 'The store does not support object tagging (NotImplemented)',
    'zh-CN': '存储服务不支持对象标签（NotImplemented）',
  },
  {
    name: 'a store without object ACLs',
    text: `Failed to get object ACL: ${NOT_IMPLEMENTED}`,
    'en-US': 'The store does not support object ACLs (NotImplemented)',
    'zh-CN': '存储服务不支持对象访问控制列表（NotImplemented）',
  },
  {
    name: 'a store that allows no method on bucket policies',
    text: 'Failed to get bucket policy: MethodNotAllowed: The specified method is not allowed against this resource. (HTTP 405)',
    'en-US': 'The store does not support bucket policies (MethodNotAllowed)',
    'zh-CN': '存储服务不支持存储桶策略（MethodNotAllowed）',
  },
  {
    name: 'a refusal keeps the store’s words and code',
    text: 'Failed to get bucket policy: AccessDenied: Access Denied (HTTP 403)',
    'en-US': 'Could not read the bucket policy: Access Denied (AccessDenied)',
    'zh-CN': '读取存储桶策略失败：Access Denied（AccessDenied）',
  },
  {
    name: 'a missing bucket',
    text: 'Failed to put bucket ACL: NoSuchBucket: The specified bucket does not exist (HTTP 404)',
    'en-US': "Could not set the bucket's ACL: The specified bucket does not exist (NoSuchBucket)",
    'zh-CN': '设置存储桶访问控制列表失败：The specified bucket does not exist（NoSuchBucket）',
  },
  {
    name: 'an answer without a document',
    text: 'Failed to put object tagging: Method Not Allowed (HTTP 405)',
    'en-US': "Could not set the object's tags (Method Not Allowed)",
    'zh-CN': '设置对象标签失败（Method Not Allowed）',
  },
  {
    name: 'a store that never answered',
    text: 'Failed to delete bucket policy: request has timed out',
    'en-US': 'Could not remove the bucket policy: the request timed out',
    'zh-CN': '删除存储桶策略失败：请求超时',
  },
  {
    name: 'a refused listing',
    text: 'Failed to list objects: NoSuchBucket: The specified bucket does not exist (HTTP 404)',
    'en-US': 'Could not list the folder: The specified bucket does not exist (NoSuchBucket)',
    'zh-CN': '列出文件夹内容失败：The specified bucket does not exist（NoSuchBucket）',
  },
  {
    name: 'a refused bucket listing',
    text: 'Failed to list buckets: AccessDenied: User is not authorized to perform: s3:ListAllMyBuckets (HTTP 403)',
    'en-US': 'Could not list the buckets: User is not authorized to perform: s3:ListAllMyBuckets (AccessDenied)',
    'zh-CN': '列出存储桶失败：User is not authorized to perform: s3:ListAllMyBuckets（AccessDenied）',
  },
  {
    name: 'a metadata read, whose answer has no document',
    text: 'Failed to get object metadata: NotFound (HTTP 404)',
    'en-US': "Could not read the object's metadata (NotFound)",
    'zh-CN': '读取对象元数据失败（NotFound）',
  },
  {
    name: 'a store that lacks what every store offers is refusing, not lacking a feature',
    text: 'Failed to upload object: NotImplemented: no (HTTP 501)',
    'en-US': 'Could not upload the file: no (NotImplemented)',
    'zh-CN': '上传文件失败：no（NotImplemented）',
  },
  {
    name: 'a store that could not be reached',
    text: 'Failed to list buckets: dispatch failure',
    'en-US': 'Could not list the buckets: the store could not be reached',
    'zh-CN': '列出存储桶失败：无法连接存储服务',
  },
  {
    name: 'another failure keeps the common rendering',
    text: 'S3 client not found: c1',
    'en-US': 'S3 client not found: c1',
    'zh-CN': 'S3 client not found: c1',
  },
] as const;

describe('a store’s own answer in the page’s language', () => {
  for (const language of ['en-US', 'zh-CN'] as const) {
    it.each(rows)(`$name (${language})`, async (row) => {
      await i18n.changeLanguage(language);
      expect(storeErrorText(row.text)).toBe(row[language]);
      expect(storeErrorText(new Error(row.text))).toBe(row[language]);
    });
  }

  it('reads the parts of the back end’s text', () => {
    expect(parseStoreFailure(`Failed to get bucket policy: ${NOT_IMPLEMENTED}`)).toEqual({
      operation: 'get_bucket_policy',
      feature: 'bucket_policy',
      code: 'NotImplemented',
      status: 501,
      message: 'A header you provided implies functionality that is not implemented',
    });
    // A message that holds a colon and a bracket of its own.
    expect(parseStoreFailure('Failed to get object tagging: InvalidRequest: a: b (c) (HTTP 400)')).toMatchObject({
      code: 'InvalidRequest',
      message: 'a: b (c)',
      status: 400,
    });
    expect(parseStoreFailure('Failed to delete object ACL: x')).toBeNull();
    expect(parseStoreFailure('service error')).toBeNull();
    expect(parseStoreFailure('Failed to read file: No such file or directory')).toBeNull();
  });

  it('gives the reason alone where the text names what failed', async () => {
    await i18n.changeLanguage('en-US');
    const reasons = [
      [
        'Failed to upload object: NoSuchBucket: The specified bucket does not exist (HTTP 404)',
        'The specified bucket does not exist (NoSuchBucket)',
      ],
      ['Failed to download object: NotFound (HTTP 404)', 'NotFound'],
      ['Failed to delete objects: request has timed out', 'the request timed out'],
      [
        `Failed to put object tagging: ${NOT_IMPLEMENTED}`,
        'The store does not support object tagging (NotImplemented)',
      ],
      ['S3 client not found: c1', 'S3 client not found: c1'],
    ] as const;
    for (const [text, reason] of reasons) expect(storeErrorReason(text), text).toBe(reason);
  });

  it('marks what the access column shows', async () => {
    await i18n.changeLanguage('en-US');
    expect(aclFailureOf(`Failed to get bucket policy: ${NOT_IMPLEMENTED}`)).toEqual({
      text: 'The store does not support bucket policies (NotImplemented)',
      unsupported: true,
    });
    expect(aclFailureOf('Failed to get bucket ACL: AccessDenied: Access Denied (HTTP 403)').unsupported).toBe(false);
  });
});

describe('a failure with its record', () => {
  // The text is nonsense: the store's code, status and words come from the record alone.
  const failure = (record: Omit<FailureRecord, 'message' | 'kind'> & { kind?: FailureRecord['kind'] }) =>
    new BackendFailure('Failed to list objects: Nonsense (HTTP 999)', { kind: 'internal', message: 'x', ...record });
  it.each([
    {
      name: 'a refusal of the store',
      error: failure({
        text: 'Failed to list objects',
        causes: [{ kind: 'query', text: 'whatever' }],
        detail: { code: 'NoSuchBucket', status: 404, server: 'The specified bucket does not exist' },
      }),
      en: 'Could not list the folder: The specified bucket does not exist (NoSuchBucket)',
    },
    {
      name: 'a store without the feature',
      error: failure({
        text: 'Failed to get bucket policy',
        causes: [{ kind: 'query', text: 'whatever' }],
        detail: { code: 'NotImplemented', status: 501, server: 'no' },
      }),
      en: 'The store does not support bucket policies (NotImplemented)',
    },
    {
      name: 'a request that timed out',
      error: failure({ text: 'Failed to list objects', causes: [{ kind: 'timeout', text: 'whatever' }] }),
      en: 'Could not list the folder: the request timed out',
    },
  ])('$name', async ({ error, en }) => {
    await i18n.changeLanguage('en-US');
    expect(storeErrorText(error)).toBe(en);
  });
});
