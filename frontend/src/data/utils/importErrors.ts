// The back end's import and write failures in the page's language: each known text by its pattern,
// its numbers and details kept; anything else (a server's own answer) as it stands.
import { failureRecord, failureText } from '@core';

type Translate = (key: string, options?: Record<string, unknown>) => string;

const PATTERNS: ReadonlyArray<[RegExp, string, (match: RegExpMatchArray) => Record<string, unknown>]> = [
  [/^数据转换失败: ([\s\S]*)$/, 'conversion', (m) => ({ detail: m[1] })],
  [
    /^写入数据失败: ([\s\S]*?)（已写入 (\d+) 行，被拒绝 (\d+) 行）$/,
    'write_refused',
    (m) => ({ reason: serverReason(m[1] ?? ''), written: Number(m[2]), rejected: Number(m[3]) }),
  ],
  [
    /^写入数据失败: ([\s\S]*?)（已写入 (\d+) 行）$/,
    'write_partly',
    (m) => ({ detail: serverReason(m[1] ?? ''), count: Number(m[2]) }),
  ],
  [/^写入数据失败: ([\s\S]*)$/, 'write', (m) => ({ detail: serverReason(m[1] ?? '') })],
  [/^批次写入失败: ([\s\S]*)$/, 'write', (m) => ({ detail: serverReason(m[1] ?? '') })],
  [/^数据写入失败: ([\s\S]*)$/, 'server', (m) => ({ detail: serverReason(m[1] ?? '') })],
  [/^第 (\d+) 行引号未闭合$/, 'unclosed_quote', (m) => ({ line: Number(m[1]) })],
  [/^第 (\d+) 行列数不匹配$/, 'column_count', (m) => ({ line: Number(m[1]) })],
  [/^第 (\d+) 行没有有效的数值字段$/, 'no_number', (m) => ({ line: Number(m[1]) })],
  [/^第 (\d+) 行超过 64 MiB，无法导入$/, 'line_too_long', (m) => ({ line: Number(m[1]) })],
  [/^第 (\d+) 个元素超过 64 MiB，无法导入$/, 'element_too_long', (m) => ({ index: Number(m[1]) })],
  [/^第 (\d+) 行格式错误：([\s\S]*)$/, 'line_protocol', (m) => ({ line: Number(m[1]), detail: m[2] })],
  [/^第 (\d+) 行: ([\s\S]*)$/, 'line', (m) => ({ line: Number(m[1]), detail: m[2] })],
  [/^至少需要测量名和字段$/, 'lp_no_field', () => ({})],
  [/^缺少测量名$/, 'lp_no_measurement', () => ({})],
  [/^标签无效: ([\s\S]*)$/, 'lp_tag', (m) => ({ value: m[1] })],
  [/^字段无效: ([\s\S]*)$/, 'lp_field', (m) => ({ value: m[1] })],
  [/^字段值无效: ([\s\S]*)$/, 'lp_value', (m) => ({ value: m[1] })],
  [/^字符串未闭合$/, 'lp_open_string', () => ({})],
  [/^时间戳无效: ([\s\S]*)$/, 'lp_time', (m) => ({ value: m[1] })],
  [
    /^字段 ([\s\S]+) 是 (\S+) 类型，值 ([\s\S]*) 不能写入$/,
    'field_type',
    (m) => ({ name: m[1], kind: m[2], value: m[3] }),
  ],
  [/^写成行协议后超过 (\d+) MiB$/, 'line_bytes', (m) => ({ size: Number(m[1]) })],
  [/^JSON 中不同的键超过 (\d+) 个$/, 'too_many_keys', (m) => ({ count: Number(m[1]) })],
  [/^只能导入普通文件: ([\s\S]*)$/, 'not_regular', (m) => ({ path: m[1] })],
  [/^第 (\d+) 个元素不是对象$/, 'not_object', (m) => ({ index: Number(m[1]) })],
  [/^第 (\d+) 个对象转换失败: ([\s\S]*)$/, 'object', (m) => ({ index: Number(m[1]), detail: m[2] })],
  [/^JSON 解析失败: 文本意外结束$/, 'json_truncated', () => ({})],
  [/^JSON 解析失败: 文本为空$/, 'json_empty', () => ({})],
  [/^JSON 解析失败: 第 (\d+) 个元素: ([\s\S]*)$/, 'json_element', (m) => ({ index: Number(m[1]), detail: m[2] })],
  [/^JSON 解析失败: ([\s\S]*)$/, 'json', (m) => ({ detail: m[1] })],
  [/^没有有效的数值字段$/, 'no_field', () => ({})],
  [/^至少需要一个字段值$/, 'no_field', () => ({})],
  [/^CSV 文件为空$/, 'csv_empty', () => ({})],
  [/^无法解析时间戳: ([\s\S]*)$/, 'bad_time', (m) => ({ value: m[1] })],
  [/^时间戳超出范围: ([\s\S]*)$/, 'time_range', (m) => ({ value: m[1] })],
  [/^无效的数字值: ([\s\S]*)$/, 'bad_number', (m) => ({ value: m[1] })],
  [/^无效的整数值: ([\s\S]*)$/, 'bad_integer', (m) => ({ value: m[1] })],
  [/^无效的布尔值: ([\s\S]*)$/, 'bad_boolean', (m) => ({ value: m[1] })],
  [/^[^:]*不能包含换行符: ([\s\S]*)$/, 'line_break', (m) => ({ value: m[1] })],
  [/^[^:]*不能以制表符[^:]*开头: ([\s\S]*)$/, 'name_start', (m) => ({ value: m[1] })],
  [/^[^:]*中的反斜杠不能位于末尾或逗号、等号、空格之前: ([\s\S]*)$/, 'backslash', (m) => ({ value: m[1] })],
  [/^获取连接失败: ([\s\S]*)$/, 'connection', (m) => ({ detail: m[1] })],
  [/^拒绝访问未经对话框选择的路径: ([\s\S]*)$/, 'path_refused', (m) => ({ path: m[1] })],
  [/^读取文件失败: ([\s\S]*)$/, 'read_failed', (m) => ({ detail: m[1] })],
  [
    /^测量点 '([\s\S]*)' 的值 ([\s\S]*) 无法转换为 (\S+) 类型$/,
    'iotdb_value',
    (m) => ({ name: m[1], value: m[2], type: m[3] }),
  ],
  [/^名称 '([\s\S]*)' 只能是一个节点$/, 'iotdb_node', (m) => ({ name: m[1] })],
  [/^CSV 至少需要时间列和一个测量点列$/, 'iotdb_columns', () => ({})],
];

/**
 * What the server said when it refused a write: the reason inside its answer ("partial write: …"),
 * without the client's wrapping of it, or the text as it stands.
 */
export function serverReason(text: string): string {
  const inner = text.replace(/^(?:(?:批次写入失败|写入数据失败|数据写入失败): )+/, '');
  const body = inner.replace(/^(?:数据)?写入失败 \([^)]*\): /, '');
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === 'object') {
      const { error, message } = parsed as { error?: unknown; message?: unknown };
      if (typeof error === 'string') return error;
      if (typeof message === 'string') return message.replace(/^failure writing points to database: /, '');
    }
  } catch {
    // Not the server's JSON answer: the text as it came.
  }
  return body;
}

/** A write the server refused after points of it were kept: how many of each and why. */
export interface PartialWrite {
  written: number;
  rejected: number;
  reason: string;
}

/**
 * The partial write a failure tells of, when points were written before or beside it: from its
 * record's counts and the server's words, else (a text of the answer's list) from the text.
 */
export function partialWrite(failure: unknown): PartialWrite | null {
  const record = failureRecord(failure);
  if (record) {
    if (record.key !== 'import_write_partly') return null;
    const [written, rejected] = (record.args ?? []).map(Number);
    if (!written) return null;
    const under = record.causes[0]?.message ?? '';
    return { written, rejected: rejected ?? 0, reason: record.detail?.server ?? serverReason(under) };
  }
  const text = failureText(failure);
  const match = text.match(/^写入数据失败: ([\s\S]*?)（已写入 (\d+) 行，被拒绝 (\d+) 行）$/);
  if (!match || Number(match[2]) === 0) return null;
  return { written: Number(match[2]), rejected: Number(match[3]), reason: serverReason(match[1] ?? '') };
}

/** The failure text in the page's language; nested details are translated too. */
export function importErrorText(text: string, t: Translate): string {
  for (const [pattern, key, values] of PATTERNS) {
    const match = text.match(pattern);
    if (!match) continue;
    const options = values(match);
    if (typeof options.detail === 'string') options.detail = importErrorText(options.detail, t);
    // The server's type names ("integer", "float") in the page's words.
    if (typeof options.kind === 'string') options.kind = t(`import.kinds.${options.kind}`);
    return t(`import.errors.${key}`, options);
  }
  return text;
}
