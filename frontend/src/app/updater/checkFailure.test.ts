import { readFileSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { BackendFailure } from '@core';
import { i18n } from '@i18n';

import { updateCheckFailureText } from './checkFailure';

const locale = (language: string, namespace: string): Record<string, unknown> =>
  JSON.parse(readFileSync(path.resolve(__dirname, `../../../public/locales/${language}/${namespace}.json`), 'utf8'));

beforeAll(async () => {
  if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
  for (const language of ['en-US', 'zh-CN'])
    for (const namespace of ['updater', 'errors', 'common'])
      i18n.addResourceBundle(language, namespace, locale(language, namespace));
});

afterAll(async () => {
  await i18n.changeLanguage('en-US');
});

// The back end's failures of a release check, as its updater keys them; the texts say nothing
// the page may go by.
const rows = [
  {
    name: 'no network or proxy',
    key: 'update_feed_offline',
    args: [],
    'en-US': 'The release feed cannot be reached: check the network or proxy settings',
    'zh-CN': '无法访问发布源：请检查网络或代理设置',
  },
  {
    name: 'no answer in time',
    key: 'update_feed_timeout',
    args: [],
    'en-US': 'The release feed cannot be reached: it did not answer in time',
    'zh-CN': '无法访问发布源：请求超时',
  },
  {
    name: 'no secure connection',
    key: 'update_feed_insecure',
    args: [],
    'en-US': 'The release feed cannot be reached: no secure connection could be made to it',
    'zh-CN': '无法访问发布源：无法与其建立安全连接',
  },
  {
    name: 'too many checks',
    key: 'update_rate_limited',
    args: [],
    'en-US': 'The release feed did not give the latest release: too many checks in a short time, try again later',
    'zh-CN': '发布源没有给出最新版本：检查过于频繁，请稍后再试',
  },
  {
    name: 'a server failure',
    key: 'update_http_status',
    args: ['502 Bad Gateway'],
    'en-US': 'The release feed did not give the latest release: HTTP 502 Bad Gateway',
    'zh-CN': '发布源没有给出最新版本：HTTP 502 Bad Gateway',
  },
];

describe('a failed update check', () => {
  for (const row of rows)
    for (const language of ['en-US', 'zh-CN'] as const)
      it(`says what failed: ${row.name} (${language})`, async () => {
        await i18n.changeLanguage(language);
        const { useI18nStore } = await import('@i18n');
        useI18nStore.setState({ currentLanguage: language });
        const failure = new BackendFailure('请求超时 HTTP 500', {
          kind: 'internal',
          text: '请求超时 HTTP 500',
          message: '请求超时 HTTP 500',
          key: row.key,
          args: row.args,
          causes: [],
        });
        expect(updateCheckFailureText(failure)).toBe(row[language]);
      });
});

it('reads nothing from a bare text', () => {
  expect(updateCheckFailureText('请求超时，请检查网络连接')).not.toContain('did not answer in time');
});
