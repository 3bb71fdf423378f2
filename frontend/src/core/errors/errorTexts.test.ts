import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { beforeAll, describe, expect, it } from 'vitest';

import { i18n } from '@i18n';

import { BackendFailure, type FailureRecord } from '../api/failure';
import { modulesMatching } from '../../test/pageModules';

import {
  connectionErrorText,
  failurePlace,
  keyedReasonText,
  reportedFailure,
  userErrorText,
  type FailureContext,
} from './errorTexts';

const locale = (language: string, namespace: string): Record<string, unknown> =>
  JSON.parse(readFileSync(path.resolve(__dirname, `../../../public/locales/${language}/${namespace}.json`), 'utf8'));

beforeAll(async () => {
  if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
  for (const language of ['en-US', 'zh-CN']) {
    for (const namespace of ['errors', 'connections'])
      i18n.addResourceBundle(language, namespace, locale(language, namespace), true, true);
  }
  await i18n.changeLanguage('en-US');
});

// Every record's message is nonsense: what the page shows must come from the keys, the kinds and
// the server's own words, never from reading the back end's text.
const NONSENSE = 'zz qq 无关的文字 xx';
const failure = (record: Omit<FailureRecord, 'message'>): BackendFailure =>
  new BackendFailure(NONSENSE, { ...record, message: NONSENSE });

const PARSE_ERROR = 'error parsing query: found FORM, expected FROM at line 1, char 10';
// The IoTDB server's own words for "SELECT FROM nowhere".
const IOTDB_REFUSAL =
  "Error occurred while parsing SQL to physical plan: line 1:12 no viable alternative at input 'SELECT FROM nowhere'";

interface Row {
  name: string;
  error: BackendFailure;
  context: FailureContext;
  en: string;
}

const ROWS: Row[] = [
  {
    name: "a server's refusal of a statement shows its words",
    error: failure({
      kind: 'query',
      key: 'query_failed',
      text: NONSENSE,
      causes: [{ kind: 'query', key: 'query_failed', text: NONSENSE, message: NONSENSE }],
      detail: { status: 400, server: PARSE_ERROR, line: 1, column: 10 },
    }),
    context: 'query',
    en: PARSE_ERROR,
  },
  {
    name: 'a timed-out query names what timed out, under the run’s own lead',
    error: failure({
      kind: 'timeout',
      key: 'query_failed',
      text: NONSENSE,
      causes: [
        { kind: 'timeout', key: 'query_request_failed', text: NONSENSE, message: NONSENSE },
        { kind: 'timeout', text: '', message: NONSENSE },
      ],
    }),
    context: 'query',
    en: 'Query request failed\nSuggestion: Please check network connection and try again',
  },
  {
    name: "a refused connection keeps the library's words",
    error: failure({
      kind: 'network',
      key: 'connection_test_failed',
      text: NONSENSE,
      causes: [
        {
          kind: 'network',
          reason: 'refused',
          text: "Failed to connect to 127.0.0.1 port 9: Couldn't connect to server",
          message: NONSENSE,
        },
      ],
    }),
    context: 'connection',
    en:
      'Connection refused, please check server address and port\n' +
      "Connection test failed: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server\n" +
      'Suggestion: Please check network connection and try again',
  },
  {
    name: 'refused credentials',
    error: failure({
      kind: 'authentication',
      key: 'auth_wrong_credentials',
      text: NONSENSE,
      causes: [],
      detail: { status: 401, server: 'authorization failed' },
    }),
    context: 'connection',
    en:
      'Authentication failed, please check username and password\n' +
      'Authentication failed: wrong user name or password: authorization failed\n' +
      'Suggestion: Please check credentials or reset password',
  },
  {
    name: "an object store's refused keys",
    error: failure({
      kind: 'query',
      text: NONSENSE,
      causes: [],
      detail: { status: 403, code: 'InvalidAccessKeyId', server: 'The Access Key Id you provided does not exist.' },
    }),
    context: 'connection',
    en:
      'Authentication failed, please check the access key or secret key\n' +
      'The Access Key Id you provided does not exist.\n' +
      'Suggestion: Check the access key and secret key of the store',
  },
  {
    name: 'a text with a value inside',
    error: failure({ kind: 'not_found', key: 'connection_missing', args: ['c-7'], text: NONSENSE, causes: [] }),
    context: 'plain',
    en: "Connection 'c-7' does not exist",
  },
  {
    name: 'a text without a key gives way to its kind',
    error: failure({ kind: 'timeout', text: '请求超时', causes: [] }),
    context: 'plain',
    en: 'Timed out',
  },
  {
    name: "a driver's refused statement: its step by key, then the server's words",
    error: failure({
      kind: 'query',
      key: 'statement_query_refused',
      text: NONSENSE,
      causes: [],
      detail: { code: '700', server: IOTDB_REFUSAL },
    }),
    context: 'plain',
    en: `Running the query failed: ${IOTDB_REFUSAL}`,
  },
];

describe('a failure with its record', () => {
  it.each(ROWS)('$name', ({ error, context, en }) => {
    expect(userErrorText(error, context)).toBe(en);
    expect(userErrorText(error, context)).not.toMatch(/[\u4e00-\u9fff]/);
  });

  it('is shown in the back end’s words on a Chinese page, and marked where the server says', async () => {
    await i18n.changeLanguage('zh-CN');
    const refused = ROWS[2]!.error;
    expect(connectionErrorText(refused)).toBe('连接被拒绝，请检查服务器地址和端口');
    expect(userErrorText(ROWS[5]!.error, 'plain')).toBe(NONSENSE);
    expect(userErrorText(ROWS[0]!.error, 'query')).toBe(PARSE_ERROR);
    // An English text of the back end's (a library's or a check's words) is worded from its key.
    const english = 'Font not found: Serif Pro';
    const keyed = new BackendFailure(english, {
      kind: 'not_found',
      key: 'font_missing',
      args: ['Serif Pro'],
      text: english,
      message: english,
      causes: [],
    });
    expect(userErrorText(keyed, 'plain')).toBe('找不到字体: Serif Pro');
    expect(
      userErrorText(
        new BackendFailure(english, { kind: 'not_found', text: english, message: english, causes: [] }),
        'plain',
      ),
    ).toBe(english);
    await i18n.changeLanguage('en-US');
    expect(failurePlace(ROWS[0]!.error)).toEqual({ line: 1, column: 10 });
    expect(failurePlace(ROWS[5]!.error)).toBeNull();
  });

  it('reported inside an answer (a connection test) reads as a refused call does', () => {
    const record = { ...ROWS[2]!.error.record };
    expect(connectionErrorText(reportedFailure('连接被拒绝，请检查服务器地址和端口', record))).toBe(
      'Connection refused, please check server address and port',
    );
    expect(reportedFailure('x', null)).toBe('x');
  });
});

describe('a bare failure text', () => {
  it.each([
    { name: 'its words in English', error: 'socket closed by peer', en: 'socket closed by peer' },
    {
      name: 'its Chinese parts under a plain title',
      error: '获取集群信息失败: socket closed',
      en: 'Operation failed: socket closed',
    },
    { name: 'Chinese alone', error: '认证失败，请检查用户名和密码', en: 'Operation failed' },
  ])('$name', ({ error, en }) => {
    expect(userErrorText(error, 'plain')).toBe(en);
  });

  it('gets no kind from its words', () => {
    expect(connectionErrorText('连接被拒绝: timeout 401')).toBe('Operation failed: timeout 401');
    expect(userErrorText('request timeout', 'query')).toBe('request timeout');
    expect(userErrorText('认证失败 401', 'connection')).toBe('Connection failed');
  });
});

// Records as the program answered them (the failure header of a call in browser mode).
const SETTINGS_TMP = '/tmp/tessaline-e2e-JRZbWv/.config/tessaline/app_settings.tmp';
const ANSWERED: { name: string; record: FailureRecord; en: string }[] = [
  {
    name: 'a settings file that cannot be written',
    record: {
      args: [],
      causes: [
        {
          args: [SETTINGS_TMP],
          key: 'state_temporary_write_failed',
          kind: 'io',
          message: `写入临时配置文件失败: "${SETTINGS_TMP}": Is a directory (os error 21)`,
          text: `写入临时配置文件失败: "${SETTINGS_TMP}"`,
        },
        {
          args: ['Is a directory', '21'],
          key: 'os_error',
          kind: 'io',
          message: 'Is a directory (os error 21)',
          text: 'Is a directory (os error 21)',
        },
      ],
      key: 'save_settings_failed',
      kind: 'io',
      message: `保存设置失败: 写入临时配置文件失败: "${SETTINGS_TMP}": Is a directory (os error 21)`,
      text: '保存设置失败',
    },
    en: `Saving the settings failed: Writing the temporary settings file failed: ${SETTINGS_TMP}: Is a directory (os error 21)`,
  },
  {
    name: 'an update package of another platform',
    record: {
      args: [],
      causes: [],
      key: 'installer_pkg_macos',
      kind: 'unsupported',
      message: 'PKG 格式仅支持 macOS 平台',
      text: 'PKG 格式仅支持 macOS 平台',
    },
    en: 'The PKG format is supported on macOS only',
  },
  {
    name: 'a download address that is not https',
    record: {
      args: [],
      causes: [],
      key: 'download_https_only',
      kind: 'refused',
      message: '下载请求失败: 只接受 https 下载地址',
      text: '下载请求失败: 只接受 https 下载地址',
    },
    en: 'Download request failed: only https download addresses are accepted',
  },
  {
    name: 'the missing-key recorder of a built program',
    record: {
      args: [],
      causes: [],
      key: 'development_only',
      kind: 'unsupported',
      message: '此功能仅在开发环境下可用',
      text: '此功能仅在开发环境下可用',
    },
    en: 'This feature is only available in development',
  },
];

describe('a failure as the back end answers it', () => {
  it.each(ANSWERED)('$name reads in English from its keys', ({ record, en }) => {
    const error = new BackendFailure(record.message, record);
    expect(userErrorText(error, 'plain')).toBe(en);
    expect(userErrorText(error, 'plain')).not.toMatch(/[\u3400-\u9fff\uff00-\uffef]/);
  });
});

describe('a reason inside an answer', () => {
  it('reads in English from its key, the failure it names from its record', () => {
    expect(keyedReasonText({ key: 'series_not_listed', args: [] })).toBe('This kind of server does not list series');
    const refused = failure({ kind: 'not_found', key: 'bucket_info_failed', args: ['b1'], text: NONSENSE, causes: [] });
    const worded = keyedReasonText({ key: 'disk_size_unread', args: [], failure: refused.record });
    expect(worded).toMatch(/^The server's figure could not be read: /);
    expect(worded).not.toContain(NONSENSE);
  });

  // The server figures', the reports' and the series' reasons: values placed in either language,
  // a failure's record after the lead.
  it.each([
    {
      keyed: { key: 'answer_lacks_figure', args: ['SHOW STATS'] },
      en: 'The answer of SHOW STATS does not hold this figure',
      zh: 'SHOW STATS 的回答中没有这一项',
    },
    {
      keyed: { key: 'unreported_cpu_usage', args: ['InfluxDB 1.x'] },
      en: 'InfluxDB 1.x does not report processor use',
      zh: 'InfluxDB 1.x 不报告处理器使用率',
    },
    {
      keyed: { key: 'metrics_not_served', args: ['401 Unauthorized'] },
      en: 'The server does not serve /metrics (status 401 Unauthorized)',
      zh: '服务器不提供 /metrics（状态码: 401 Unauthorized）',
    },
    {
      keyed: { key: 'samples_too_few', args: [] },
      en: 'The period holds fewer than two samples',
      zh: '报告期间的采样不足两个',
    },
    {
      keyed: {
        key: 'series_count_failed',
        args: [],
        failure: failure({ kind: 'not_found', key: 'bucket_info_failed', args: ['b1'], text: NONSENSE, causes: [] })
          .record,
      },
      en: /^Counting the series failed: \S/,
      zh: /^获取序列数量失败: /,
    },
  ])('words $keyed.key in both languages', async ({ keyed, en, zh }) => {
    for (const [language, expected] of [
      ['en-US', en],
      ['zh-CN', zh],
    ] as const) {
      await i18n.changeLanguage(language);
      const worded = keyedReasonText(keyed);
      if (typeof expected === 'string') expect(worded).toBe(expected);
      else expect(worded).toMatch(expected);
      if (language === 'en-US') expect(worded).not.toMatch(/[\u3400-\u9fff]/);
    }
    await i18n.changeLanguage('en-US');
  });
});

describe("the back end's message keys", () => {
  it('each have a text in both languages', () => {
    const sourceRoot = path.resolve(__dirname, '../../../../src');
    const keys = new Set<string>();
    const walk = (folder: string): void => {
      for (const entry of readdirSync(folder, { withFileTypes: true })) {
        const full = path.join(folder, entry.name);
        if (entry.isDirectory()) walk(full);
        else if (/\.(cpp|hpp)$/.test(entry.name))
          for (const match of readFileSync(full, 'utf8').matchAll(
            /(?:with_key\(|\.reason_key = |\.key = |\{"key", |failed_reason\(|\b(?:fail|named|context_error|invalid|cell_error|absent|absent_failed|absent_all_but|give|give_failed)\([^;]*?,\s+)"([a-z0-9_]+)"/g,
          ))
            keys.add(match[1]!);
      }
    };
    walk(sourceRoot);
    expect(keys.size).toBeGreaterThan(5);
    for (const language of ['en-US', 'zh-CN']) {
      const backend = (locale(language, 'errors') as { backend: Record<string, string> }).backend;
      expect(
        [...keys].filter((key) => !(key in backend)),
        language,
      ).toEqual([]);
    }
  });
});

describe("the page's modules", () => {
  // A Chinese literal searched in a text, compared with one, a regular expression holding Chinese,
  // a lookup keyed by Chinese texts (an object's key, a Map's entry, a switch's case), or a failure's
  // text searched in any language: a page module that goes by the back end's words instead of its
  // failure's record or its keys.
  const HAN = '[\u3400-\u9fff\uff00-\uffef]';
  const MATCHES = [
    new RegExp(
      `\\.(?:includes|startsWith|endsWith|indexOf|match|search|replace|replaceAll|split)\\(\\s*(['"\`])[^'"\`]*${HAN}`,
    ),
    new RegExp(`[!=]==?\\s*(['"\`])[^'"\`\\n]*${HAN}`),
    new RegExp(`(['"\`])[^'"\`\\n]*${HAN}[^'"\`\\n]*\\1\\s*[!=]==?`),
    new RegExp(`(?<![\\w)\\]])/(?![/*])(?:[^/\\n\\\\]|\\\\.)*${HAN}(?:[^/\\n\\\\]|\\\\.)*/[gimsuy]*`),
    new RegExp(`^\\s*(['"\`]?)[^'"\`\\s:]*${HAN}[^'"\`\\n:]*\\1\\s*:`),
    new RegExp(`\\[\\s*(['"\`])[^'"\`\\n]*${HAN}[^'"\`\\n]*\\1\\s*,\\s*(['"\`])[\\w.]+\\2\\s*\\]`),
    new RegExp(`\\bcase\\s+(['"\`])[^'"\`\\n]*${HAN}`),
    // A failure's text searched or matched, whatever its language ("not found", "timeout").
    /\.test\([^)]*(?:failureMessage|failureText|\.message\b|String\((?:error|err|e|failure|reason)\))/,
    /\b(?:failureMessage|failureText)\([^)]*\)(?:\.toLowerCase\(\))?\.(?:includes|startsWith|endsWith|indexOf|match|search)\(/,
    /\b(?:error|err|failure|reason)\.message(?:\.toLowerCase\(\))?\.(?:includes|startsWith|endsWith|indexOf|match|search)\(/,
    /\bString\((?:error|err|e|failure|reason)\)(?:\.toLowerCase\(\))?\.(?:includes|startsWith|endsWith|indexOf|match|search)\(/,
  ];
  // Modules that compare the page's own Chinese texts (a tab's default title, a font's name), and
  // the reading of a bare text that keeps what is not Chinese, whatever its words.
  const OWN_TEXTS = ['query/state/tabTitles.ts', 'settings/utils/fontList.ts', 'core/errors/backendText.ts'];
  const LEFT: string[] = [];

  it('decide from the record, not from the back end’s words', () => {
    expect(modulesMatching(MATCHES).filter((module) => !OWN_TEXTS.includes(module))).toEqual(LEFT);
  });
});
