import { readFileSync } from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { i18n } from '@i18n';

import { durationWords, infoEntries, type Translate } from './infoEntries';

const root = path.resolve(__dirname, '../../../..');

/** The page's texts of one language, with its plural forms and placeholders. */
function translator(language: string): Translate {
  const texts = JSON.parse(
    readFileSync(path.join(root, `frontend/public/locales/${language}/databaseExplorer.json`), 'utf8'),
  ) as Record<string, unknown>;
  return (key, options = {}) => {
    const walk = (name: string): unknown =>
      name.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], texts);
    const bare = key.replace(/^databaseExplorer:/, '');
    const count = options.count as number | undefined;
    const plural = count === undefined ? undefined : `${bare}_${count === 1 && language === 'en-US' ? 'one' : 'other'}`;
    const found = (plural && walk(plural)) ?? walk(bare) ?? options.defaultValue ?? `[${key}]`;
    return String(found).replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(options[name] ?? ''));
  };
}

const bucket = {
  id: '0a1b2c',
  name: 'sensors',
  orgId: '9f8e7d',
  orgName: 'tessaline',
  retentionPeriod: 0,
  description: '',
  createdAt: '2026-12-24T10:00:00Z',
  updatedAt: '2026-12-24T10:00:00.5Z',
};

describe('infoEntries', () => {
  it.each([
    { language: 'en-US', retention: 'forever', labels: ['Organization ID', 'Retention', 'Created'] },
    { language: 'zh-CN', retention: '永久', labels: ['组织 ID', '保留时间', '创建时间'] },
  ])('labels a bucket in $language and keeps it forever at 0', ({ language, retention, labels }) => {
    const entries = infoEntries(bucket, translator(language), language);
    const byId = Object.fromEntries(entries.map((entry) => [entry.id, entry]));
    expect(byId.retention_period?.value).toBe(retention);
    for (const label of labels) expect(entries.map((entry) => entry.label)).toContain(label);
    // No record key and no raw time reaches the page.
    for (const entry of entries) {
      expect(entry.label).not.toMatch(/orgId|retentionPeriod|createdAt|_/);
      expect(entry.value).not.toMatch(/T10:00|Z$/);
    }
    expect(byId.description?.value).toBe('—');
  });

  it('reads a storage group as its counted lists and an absent count with its reason', () => {
    const t = translator('en-US');
    const entries = infoEntries(
      {
        name: 'root.e2e',
        retention_policies: [{ name: 'autogen', duration: '168h0m0s', shardGroupDuration: '24h0m0s', default: true }],
        measurements: [
          { name: 'root.e2e.d1', fields: [], tags: [], last_write: null, series_count: null },
          { name: 'root.e2e.d2', fields: [], tags: [], last_write: null, series_count: null },
        ],
        created_at: null,
        series_count: null,
        series_count_reason: 'the server lists no series',
      },
      t,
      'en-US',
    );
    expect(entries.map((entry) => [entry.label, entry.value, entry.list])).toEqual([
      ['Name', 'root.e2e', undefined],
      ['Retention policies', '1 entry', ['autogen: 7d, shards of 1d · default']],
      ['Measurements', '2 entries', ['root.e2e.d1', 'root.e2e.d2']],
      ['Series', 'unknown: the server lists no series', undefined],
    ]);
  });

  it("words an absent count's reason and a note from their keys in either language, and shows no key as a line", async () => {
    if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
    for (const language of ['en-US', 'zh-CN'])
      i18n.addResourceBundle(
        language,
        'errors',
        JSON.parse(readFileSync(path.join(root, `frontend/public/locales/${language}/errors.json`), 'utf8')),
        true,
        true,
      );
    const record = {
      name: 'db',
      series_count: null,
      series_count_reason: 'InfluxDB 3.x 不列出序列',
      series_count_reason_key: { key: 'series_unlisted', args: ['InfluxDB 3.x'] },
    };
    // An object's statistics the store does not keep: the note beside them is worded from its key too.
    const object = {
      message: 'Statistics not yet implemented',
      messageKey: { key: 'object_statistics_unread', args: [] },
      object: 'a.txt',
    };
    for (const [language, expected, note] of [
      ['en-US', 'unknown: InfluxDB 3.x does not list series', 'The statistics of an object are not read'],
      ['zh-CN', '未知：InfluxDB 3.x 不列出序列', '不读取对象的统计信息'],
    ] as const) {
      await i18n.changeLanguage(language);
      const entries = infoEntries(record, translator(language), language);
      expect(entries.map((entry) => entry.id)).toEqual(['name', 'series_count']);
      expect(entries[1]?.value).toBe(expected);
      const notes = infoEntries(object, translator(language), language);
      expect(notes.map((entry) => [entry.id, entry.value])).toEqual([
        ['message', note],
        ['object', 'a.txt'],
      ]);
    }
    await i18n.changeLanguage('en-US');
  });

  it.each([
    [604800, '7 days', '7 天'],
    [90061, '1 day 1 hour 1 minute 1 second', '1 天 1 小时 1 分钟 1 秒'],
    [5400, '1 hour 30 minutes', '1 小时 30 分钟'],
    [0, 'forever', '永久'],
  ])('writes %d seconds as words', (seconds, english, chinese) => {
    expect(durationWords(seconds, translator('en-US'))).toBe(english);
    expect(durationWords(seconds, translator('zh-CN'))).toBe(chinese);
  });
});
