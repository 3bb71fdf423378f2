import { readFileSync } from 'node:fs';
import path from 'node:path';

import { beforeAll, describe, expect, it } from 'vitest';

import { i18n } from '@i18n';

import {
  classifyConnectionError,
  classifyFileError,
  classifyQueryError,
  connectionErrorText,
  formatErrorInfo,
  userErrorText,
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

describe('connectionErrorText', () => {
  it.each([
    { name: 'nothing', text: '', answer: 'Connection failed' },
    {
      name: '503 before timeout',
      text: 'HTTP 503 after timeout',
      answer: 'Service unavailable (503), please check if the database service is running',
    },
    {
      name: 'Chinese auth',
      text: '认证失败: bad token',
      answer: 'Authentication failed, please check username and password',
    },
    {
      name: 'refused',
      text: 'connect: connection refused',
      answer: 'Connection refused, please check server address and port',
    },
    {
      name: 'an object store names its keys',
      text: '认证失败: Access Key 或 Secret Key 错误',
      answer: 'Authentication failed, please check the access key or secret key',
    },
    { name: 'capital Timeout stays', text: 'Timeout', answer: 'Timeout' },
    { name: 'unknown stays', text: 'bucket locked', answer: 'bucket locked' },
  ])('$name', ({ text, answer }) => {
    expect(connectionErrorText(text)).toBe(answer);
  });
});

describe('an object store refusing its keys', () => {
  it('says access key or secret key, never username and password', () => {
    const text = userErrorText('认证失败: Access Key 或 Secret Key 错误', 'connection');
    expect(text).toMatch(/access key or secret key/);
    expect(text).not.toMatch(/username|password/i);
  });
});

describe('an IoTDB server that speaks otherwise than the connection', () => {
  const compact = '服务器的 RPC 启用了压缩（Thrift compact 协议），请在连接设置中打开“启用压缩”';
  const plain = '服务器的 RPC 端口未使用 TLS，请在连接设置中关闭“使用 SSL”';
  const binary = '服务器的 RPC 未启用压缩（Thrift binary 协议），请在连接设置中关闭“启用压缩”';
  it.each([
    {
      name: 'compression',
      text: `打开IoTDB会话失败: ${compact}`,
      en: "Opening the IoTDB session failed: The server's RPC is compressed (Thrift compact protocol): turn on “Compression” in the connection settings",
    },
    {
      name: 'TLS and compression',
      text: `获取存储组列表失败: 连接IoTDB服务器失败: ${plain}；${binary}`,
      en:
        "Listing storage groups failed: Connecting to the IoTDB server failed: The server's RPC port does not use TLS: " +
        "turn off “Use SSL” in the connection settings; The server's RPC is not compressed (Thrift binary protocol): " +
        'turn off “Compression” in the connection settings',
    },
  ])('reads the setting to change, in English, as no certificate problem: $name', ({ text, en }) => {
    expect(userErrorText(text, 'connection')).toBe(en);
    expect(classifyConnectionError(text).title).toBe('Connection failed');
  });
  it('keeps a certificate failure one', () => {
    const text = userErrorText('连接IoTDB服务器失败: TLS 证书验证失败: self-signed certificate', 'connection');
    expect(text).toMatch(/^Connecting to the IoTDB server failed: TLS certificate verification failed: self-signed/);
    expect(classifyConnectionError('TLS 证书验证失败: self-signed certificate').title).toBe('Certificate problem');
  });
});

describe('classifiers', () => {
  it.each([
    { name: 'capital Timeout', text: 'Timeout', title: 'Connection timeout' },
    { name: 'unauthorized', text: 'HTTP 401 Unauthorized', title: 'Authentication failed' },
    { name: 'refused', text: 'Connection refused', title: 'Connection failed', message: 'Service unavailable' },
    { name: 'certificate', text: 'TLS handshake: certificate expired', title: 'Certificate problem' },
    { name: 'other', text: 'odd', title: 'Connection failed', suggestion: 'Configuration error' },
  ])('connection: $name', ({ text, title, message, suggestion }) => {
    const info = classifyConnectionError(text);
    expect(info.title).toBe(title);
    if (message) expect(info.message).toBe(message);
    if (suggestion) expect(info.suggestion).toBe(suggestion);
  });

  it.each([
    { name: 'permission', text: 'EACCES: permission denied', operation: 'write' as const, title: 'Permission denied' },
    {
      name: 'full disk',
      text: 'No space left on device',
      operation: 'write' as const,
      title: 'Insufficient disk space',
    },
    { name: 'by operation', text: 'odd', operation: 'save' as const, title: 'File write error' },
    { name: 'select', text: 'odd', operation: 'select' as const, title: 'File not found' },
  ])('file: $name', ({ text, operation, title }) => {
    expect(classifyFileError(text, operation).title).toBe(title);
  });

  it.each([
    {
      name: 'undefined function',
      text: 'error: undefined function avg()',
      title: 'Invalid query',
      message: 'AVG() Not implemented',
    },
    {
      name: 'measurement before database',
      text: 'database x: measurement cpu not found',
      title: 'Table not found',
      message: 'Table not found',
    },
    { name: 'tag missing', text: 'tag host does not exist', title: 'Column not found', message: 'Column not found' },
    { name: 'memory', text: 'out of memory', title: 'Out of memory', message: 'System memory usage has reached 90%' },
    {
      name: 'quoted InfluxDB answer',
      text: 'influxdb error: "{"results":[{"statement_id":0,"error":"retention policy not found: rp"}]}"',
      title: 'Invalid query',
      message: 'retention policy not found: rp',
    },
    {
      name: 'broken quoted answer',
      text: 'influxdb error: "{"results":[}"',
      title: 'Invalid query',
      message: 'Operation failed',
    },
  ])('query: $name', ({ text, title, message }) => {
    const info = classifyQueryError(text);
    expect([info.title, info.message]).toEqual([title, message]);
  });
});

describe('the text a user reads', () => {
  it('adds the suggestion on its own line, and nothing without one', () => {
    expect(formatErrorInfo({ title: 't', message: 'm', suggestion: 's' })).toBe('m\nSuggestion: s');
    expect(formatErrorInfo({ title: 't', message: 'm', suggestion: '' })).toBe('m');
  });

  it.each([
    {
      name: 'rejected text',
      error: '连接不存在: c1',
      context: 'plain' as const,
      text: 'Connection does not exist: c1',
    },
    { name: 'Error object', error: new Error('boom'), context: 'plain' as const, text: 'boom' },
    { name: 'record with a message', error: { message: 'bad' }, context: 'plain' as const, text: 'bad' },
    { name: 'nothing', error: undefined, context: 'plain' as const, text: 'Operation failed' },
    {
      name: 'query context',
      error: 'syntax error at 3',
      context: 'query' as const,
      text: 'Parse error: syntax error at 3\nSuggestion: Please check configuration file format or restore default configuration',
    },
    {
      name: 'file context',
      error: 'No space left on device',
      context: { file: 'write' as const },
      text: 'Insufficient disk space: No space left on device\nSuggestion: Please clean up disk space or choose another backup location',
    },
  ])('from a $name', ({ error, context, text }) => {
    expect(userErrorText(error, context)).toBe(text);
  });

  it('has every text in Chinese too', async () => {
    await i18n.changeLanguage('zh-CN');
    expect(userErrorText('out of memory', 'query')).toBe(
      '系统内存使用率已达到 90%: out of memory\n建议：建议关闭其他应用、减少查询的数据量或重启应用',
    );
    expect(connectionErrorText('')).toBe('连接失败');
    await i18n.changeLanguage('en-US');
  });
});

describe("the back end's Chinese failures on an English page", () => {
  it.each([
    {
      name: "a failed query keeps the server's words",
      error: '查询执行失败: error parsing query: found FORM, expected FROM at line 1, char 10',
      context: 'query' as const,
      text: 'error parsing query: found FORM, expected FROM at line 1, char 10',
    },
    {
      name: "a failed query's answer body gives the server's sentence, once",
      error:
        '查询执行失败: 查询失败 (400 Bad Request): {"error":"error parsing query: found FORM, expected FROM at line 1, char 19"}',
      context: 'query' as const,
      text: 'error parsing query: found FORM, expected FROM at line 1, char 19',
    },
    {
      name: 'an unclassified query failure names itself once',
      error: '查询执行失败: 查询失败 (500 Internal Server Error): {"error":"shard 3 unavailable"}',
      context: 'query' as const,
      text: 'shard 3 unavailable',
    },
    {
      name: 'a refused connection says so once',
      error: '连接被拒绝，请检查服务器地址和端口是否正确',
      context: 'connection' as const,
      text:
        'Connection refused, please check the server address and port\n' +
        'Suggestion: Please check network connection and try again',
    },
    {
      name: 'a missing column keeps its name',
      error: '查询失败 (400): field not found: usage_idel',
      context: 'query' as const,
      text:
        'Column not found: Query failed (400): field not found: usage_idel\n' +
        'Suggestion: Please check configuration file format or restore default configuration',
    },
    {
      name: 'a refused connection test',
      error: '连接测试失败: 连接被拒绝',
      context: 'connection' as const,
      text:
        'Connection refused, please check server address and port\nConnection test failed: Connection refused\n' +
        'Suggestion: Please check network connection and try again',
    },
    {
      name: 'a phrase with a value inside',
      error: "连接 'c-7' 不存在",
      context: 'plain' as const,
      text: "Connection 'c-7' does not exist",
    },
    {
      name: 'an unknown phrase, with its server words',
      error: '获取集群信息失败: socket closed by peer',
      context: 'plain' as const,
      text: 'Operation failed: socket closed by peer',
    },
    { name: 'an unknown phrase alone', error: '获取集群信息失败', context: 'plain' as const, text: 'Operation failed' },
    {
      name: 'a 1.x server with Flux off',
      error:
        '查询执行失败: 服务器未启用 Flux 查询 (403 Forbidden): Flux query service disabled. Verify flux-enabled=true ' +
        'in the [http] section of the InfluxDB config.',
      context: 'query' as const,
      text:
        "The server's Flux is off (403 Forbidden): Flux query service disabled. Verify flux-enabled=true in the " +
        '[http] section of the InfluxDB config.',
    },
    {
      name: 'a 1.x server without Flux',
      error: '查询执行失败: 服务器未启用 Flux 查询 (404 Not Found): 404 page not found',
      context: 'query' as const,
      text: "The server's Flux is off (404 Not Found): 404 page not found",
    },
    {
      name: 'an export refused by the statement controller',
      error: '查询验证失败: 导出只运行读取数据的语句 (SELECT 或 SHOW)，不运行: DROP DATABASE',
      context: 'plain' as const,
      text: 'The statement was refused: An export runs only statements that read (SELECT or SHOW), not: DROP DATABASE',
    },
    {
      name: 'a Flux export that writes',
      error: '查询验证失败: 导出只运行读取数据的 Flux 查询，不运行: to()',
      context: 'plain' as const,
      text: 'The statement was refused: An export runs only Flux queries that read, not: to()',
    },
    {
      name: 'an estimate of two statements',
      error: '查询验证失败: 只能预估一条语句，这段文本有 2 条',
      context: 'plain' as const,
      text: 'The statement was refused: Only one statement can be estimated; this text holds 2',
    },
    {
      name: 'full-width punctuation',
      error: '认证失败，请检查用户名和密码',
      context: 'plain' as const,
      text: 'Authentication failed, please check the user name and password',
    },
  ])('$name', ({ error, context, text }) => {
    expect(userErrorText(error, context)).toBe(text);
    expect(userErrorText(error, context)).not.toMatch(/[\u4e00-\u9fff]/);
  });

  it('leaves them as they are on a Chinese page', async () => {
    await i18n.changeLanguage('zh-CN');
    expect(userErrorText('获取集群信息失败: socket closed', 'plain')).toBe('获取集群信息失败: socket closed');
    await i18n.changeLanguage('en-US');
  });
});
