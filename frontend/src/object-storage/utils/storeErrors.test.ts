import { readFileSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { BackendFailure } from '@core';
import { i18n } from '@i18n';

import { aclFailureOf, storeErrorReason, storeErrorText, storeFailureOf } from './storeErrors';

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

const NOT_IMPLEMENTED = 'A header you provided implies functionality that is not implemented';

type Answer = { code: string; status: number; server?: string };

// A failure as the back end records it: the operation's key and values, and the store's answer
// or the key of how the request failed. The text is nonsense: the page reads the record alone.
type Unanswered = { cause: string; kind?: 'timeout' | 'network'; why?: { key: string; args: string[] } };
const failed = (operation: string, args: string[], answer: Answer | Unanswered) =>
  new BackendFailure('Nonsense (HTTP 999)', {
    kind: 'query',
    message: 'Nonsense (HTTP 999)',
    text: 'Nonsense',
    key: `store_${operation}`,
    args,
    ...('cause' in answer
      ? {
          causes: [
            { kind: answer.kind ?? 'network', text: 'whatever', key: answer.cause },
            ...(answer.why ? [{ kind: 'network' as const, text: 'whatever', ...answer.why }] : []),
          ],
        }
      : {
          causes: [{ kind: 'query' as const, text: 'whatever' }],
          detail: { code: answer.code, status: answer.status, ...(answer.server ? { server: answer.server } : {}) },
        }),
  });

// The store's answers as the back end's tests against the stores and the test double fix them.
const rows = [
  {
    name: 'a store without bucket policies',
    error: failed('get_bucket_policy', ['photos'], { code: 'NotImplemented', status: 501, server: NOT_IMPLEMENTED }),
    'en-US': 'The store does not support bucket policies (NotImplemented)',
    'zh-CN': '存储服务不支持存储桶策略（NotImplemented）',
  },
  {
    name: 'a store without object tagging',
    error: failed('put_object_tagging', ['photos', 'a.txt'], {
      code: 'NotImplemented',
      status: 501,
      server: NOT_IMPLEMENTED,
    }),
    'en-US': 'The store does not support object tagging (NotImplemented)',
    'zh-CN': '存储服务不支持对象标签（NotImplemented）',
  },
  {
    name: 'a store without object ACLs',
    error: failed('get_object_acl', ['photos', 'a.txt'], {
      code: 'NotImplemented',
      status: 501,
      server: NOT_IMPLEMENTED,
    }),
    'en-US': 'The store does not support object ACLs (NotImplemented)',
    'zh-CN': '存储服务不支持对象访问控制列表（NotImplemented）',
  },
  {
    name: 'a store that allows no method on bucket policies',
    error: failed('get_bucket_policy', ['photos'], {
      code: 'MethodNotAllowed',
      status: 405,
      server: 'The specified method is not allowed against this resource.',
    }),
    'en-US': 'The store does not support bucket policies (MethodNotAllowed)',
    'zh-CN': '存储服务不支持存储桶策略（MethodNotAllowed）',
  },
  {
    name: 'a refusal keeps the store’s words and code',
    error: failed('get_bucket_policy', ['photos'], { code: 'AccessDenied', status: 403, server: 'Access Denied' }),
    'en-US': 'Could not read the bucket policy: Access Denied (AccessDenied)',
    'zh-CN': '读取存储桶策略失败：Access Denied（AccessDenied）',
  },
  {
    name: 'a missing bucket',
    error: failed('put_bucket_acl', ['photos'], {
      code: 'NoSuchBucket',
      status: 404,
      server: 'The specified bucket does not exist',
    }),
    'en-US': "Could not set the bucket's ACL: The specified bucket does not exist (NoSuchBucket)",
    'zh-CN': '设置存储桶访问控制列表失败：The specified bucket does not exist（NoSuchBucket）',
  },
  {
    name: 'an answer without a document',
    error: failed('put_object_tagging', ['photos', 'a.txt'], { code: 'Method Not Allowed', status: 405 }),
    'en-US': "Could not set the object's tags (Method Not Allowed)",
    'zh-CN': '设置对象标签失败（Method Not Allowed）',
  },
  {
    name: 'a store that never answered',
    error: failed('delete_bucket_policy', ['photos'], { cause: 'store_timed_out', kind: 'timeout' }),
    'en-US': 'Could not remove the bucket policy: the request timed out',
    'zh-CN': '删除存储桶策略失败：请求超时',
  },
  {
    name: 'a refused listing',
    error: failed('list_objects', ['photos'], {
      code: 'NoSuchBucket',
      status: 404,
      server: 'The specified bucket does not exist',
    }),
    'en-US': 'Could not list the folder: The specified bucket does not exist (NoSuchBucket)',
    'zh-CN': '列出文件夹内容失败：The specified bucket does not exist（NoSuchBucket）',
  },
  {
    name: 'a refused bucket listing',
    error: failed('list_buckets', [], {
      code: 'AccessDenied',
      status: 403,
      server: 'User is not authorized to perform: s3:ListAllMyBuckets',
    }),
    'en-US': 'Could not list the buckets: User is not authorized to perform: s3:ListAllMyBuckets (AccessDenied)',
    'zh-CN': '列出存储桶失败：User is not authorized to perform: s3:ListAllMyBuckets（AccessDenied）',
  },
  {
    name: 'a metadata read, whose answer has no document',
    error: failed('get_object_metadata', ['photos', 'a.txt'], { code: 'NotFound', status: 404 }),
    'en-US': "Could not read the object's metadata (NotFound)",
    'zh-CN': '读取对象元数据失败（NotFound）',
  },
  {
    name: 'a store that lacks what every store offers is refusing, not lacking a feature',
    error: failed('upload_object', ['photos', 'a.txt'], { code: 'NotImplemented', status: 501, server: 'no' }),
    'en-US': 'Could not upload the file: no (NotImplemented)',
    'zh-CN': '上传文件失败：no（NotImplemented）',
  },
  {
    name: 'a store that could not be reached',
    error: failed('list_buckets', [], { cause: 'store_unreachable' }),
    'en-US': 'Could not list the buckets: the store could not be reached',
    'zh-CN': '列出存储桶失败：无法连接存储服务',
  },
  {
    name: 'a refused connection names the system’s words',
    error: failed('list_buckets', [], {
      cause: 'store_unreachable',
      why: { key: 'store_cause_refused', args: ['Failed to connect to 127.0.0.1 port 9: Connection refused'] },
    }),
    'en-US':
      'Could not list the buckets: the store could not be reached: connection refused (Failed to connect to 127.0.0.1 port 9: Connection refused)',
    'zh-CN':
      '列出存储桶失败：无法连接存储服务: 连接被拒绝（Failed to connect to 127.0.0.1 port 9: Connection refused）',
  },
  {
    name: 'a malformed listing names its line',
    error: failed('list_objects', ['photos'], {
      cause: 'store_answer_unreadable',
      why: { key: 'store_answer_malformed', args: ['3', 'Error parsing end tag'] },
    }),
    'en-US':
      "Could not list the folder: the store's answer could not be read: malformed answer at line 3: Error parsing end tag",
    'zh-CN': '列出文件夹内容失败：无法读取存储服务的应答: 应答格式错误（第 3 行）: Error parsing end tag',
  },
  {
    name: 'a context text without its key is not read as a store failure',
    error: 'Failed to list objects: NoSuchBucket: The specified bucket does not exist (HTTP 404)',
    'en-US': 'Failed to list objects: NoSuchBucket: The specified bucket does not exist (HTTP 404)',
    'zh-CN': 'Failed to list objects: NoSuchBucket: The specified bucket does not exist (HTTP 404)',
  },
  {
    name: 'another failure keeps the common rendering',
    error: 'S3 client not found: c1',
    'en-US': 'S3 client not found: c1',
    'zh-CN': 'S3 client not found: c1',
  },
] as const;

describe('a store’s own answer in the page’s language', () => {
  for (const language of ['en-US', 'zh-CN'] as const) {
    it.each(rows)(`$name (${language})`, async (row) => {
      await i18n.changeLanguage(language);
      expect(storeErrorText(row.error)).toBe(row[language]);
    });
  }

  it('reads the parts from the record', () => {
    expect(
      storeFailureOf(
        failed('get_bucket_policy', ['photos'], { code: 'NotImplemented', status: 501, server: NOT_IMPLEMENTED }),
      ),
    ).toEqual({
      operation: 'get_bucket_policy',
      feature: 'bucket_policy',
      code: 'NotImplemented',
      status: 501,
      message: NOT_IMPLEMENTED,
    });
    // A message that holds a colon and a bracket of its own stays whole.
    expect(
      storeFailureOf(
        failed('get_object_tagging', ['p', 'k'], { code: 'InvalidRequest', status: 400, server: 'a: b (c)' }),
      ),
    ).toMatchObject({ code: 'InvalidRequest', message: 'a: b (c)', status: 400 });
    expect(storeFailureOf(failed('delete_object_acl', ['p', 'k'], { code: 'x', status: 400 }))).toBeNull();
    expect(storeFailureOf('Failed to read file: No such file or directory')).toBeNull();
  });

  it('gives the reason alone where the text names what failed', async () => {
    await i18n.changeLanguage('en-US');
    const reasons = [
      [
        failed('upload_object', ['p', 'a.txt'], {
          code: 'NoSuchBucket',
          status: 404,
          server: 'The specified bucket does not exist',
        }),
        'The specified bucket does not exist (NoSuchBucket)',
      ],
      [failed('download_object', ['p', 'a.txt'], { code: 'NotFound', status: 404 }), 'NotFound'],
      [failed('delete_objects', ['p'], { cause: 'store_timed_out', kind: 'timeout' }), 'the request timed out'],
      [
        failed('put_object_tagging', ['p', 'a.txt'], { code: 'NotImplemented', status: 501, server: NOT_IMPLEMENTED }),
        'The store does not support object tagging (NotImplemented)',
      ],
      ['S3 client not found: c1', 'S3 client not found: c1'],
    ] as const;
    for (const [error, reason] of reasons) expect(storeErrorReason(error)).toBe(reason);
  });

  it('marks what the access column shows', async () => {
    await i18n.changeLanguage('en-US');
    expect(
      aclFailureOf(
        failed('get_bucket_policy', ['p'], { code: 'NotImplemented', status: 501, server: NOT_IMPLEMENTED }),
      ),
    ).toEqual({
      text: 'The store does not support bucket policies (NotImplemented)',
      unsupported: true,
    });
    expect(
      aclFailureOf(failed('get_bucket_acl', ['p'], { code: 'AccessDenied', status: 403, server: 'Access Denied' }))
        .unsupported,
    ).toBe(false);
  });
});
