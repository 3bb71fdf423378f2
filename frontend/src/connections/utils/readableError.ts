// A readable form of a connection error for the test panel: known causes get an explanation,
// anything else is shown as the back end said it.
type T = (key: string, options?: Record<string, unknown>) => string;

const RULES: ReadonlyArray<{ test: (text: string) => boolean; key: string }> = [
  {
    test: (text) => /创建.*客户端失败|client creation|failed to create client/i.test(text),
    key: 'errors.client_creation_failed',
  },
  { test: (text) => /503|service unavailable/i.test(text), key: 'errors.service_unavailable' },
  { test: (text) => /401|unauthorized|authentication failed|认证失败/i.test(text), key: 'errors.unauthorized' },
  { test: (text) => /timeout|timed out|超时/i.test(text), key: 'errors.timeout' },
  { test: (text) => /connection refused|拒绝连接/i.test(text), key: 'errors.connection_refused' },
  {
    test: (text) => /unreachable|no route to host|could not resolve|无法解析/i.test(text),
    key: 'errors.host_unreachable',
  },
];

export function readableConnectionError(error: string | undefined, t: T): string {
  const text = (error ?? '').trim();
  if (text === '') return t('errors.connection_failed');
  const rule = RULES.find((candidate) => candidate.test(text));
  return rule ? `${t(rule.key)}\n${text}` : text;
}
