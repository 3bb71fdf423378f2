// The back end's import and write failures in the page's language: each known text by its pattern,
// its numbers and details kept; anything else (a server's own answer) as it stands.
type Translate = (key: string, options?: Record<string, unknown>) => string;

const PATTERNS: ReadonlyArray<[RegExp, string, (match: RegExpMatchArray) => Record<string, unknown>]> = [
  [/^数据转换失败: ([\s\S]*)$/, 'conversion', (m) => ({ detail: m[1] })],
  [/^写入数据失败: ([\s\S]*?)（已写入 (\d+) 行）$/, 'write_partly', (m) => ({ detail: m[1], count: Number(m[2]) })],
  [/^写入数据失败: ([\s\S]*)$/, 'write', (m) => ({ detail: m[1] })],
  [/^批次写入失败: ([\s\S]*)$/, 'write', (m) => ({ detail: m[1] })],
  [/^数据写入失败: ([\s\S]*)$/, 'server', (m) => ({ detail: m[1] })],
  [/^第 (\d+) 行引号未闭合$/, 'unclosed_quote', (m) => ({ line: Number(m[1]) })],
  [/^第 (\d+) 行列数不匹配$/, 'column_count', (m) => ({ line: Number(m[1]) })],
  [/^第 (\d+) 行没有有效的数值字段$/, 'no_number', (m) => ({ line: Number(m[1]) })],
  [/^第 (\d+) 行: ([\s\S]*)$/, 'line', (m) => ({ line: Number(m[1]), detail: m[2] })],
  [/^第 (\d+) 个元素不是对象$/, 'not_object', (m) => ({ index: Number(m[1]) })],
  [/^第 (\d+) 个对象转换失败: ([\s\S]*)$/, 'object', (m) => ({ index: Number(m[1]), detail: m[2] })],
  [/^JSON 解析失败: 文本意外结束$/, 'json_truncated', () => ({})],
  [/^JSON 解析失败: ([\s\S]*)$/, 'json', (m) => ({ detail: m[1] })],
  [/^没有有效的数值字段$/, 'no_field', () => ({})],
  [/^至少需要一个字段值$/, 'no_field', () => ({})],
  [/^CSV 文件为空$/, 'csv_empty', () => ({})],
  [/^无法解析时间戳: ([\s\S]*)$/, 'bad_time', (m) => ({ value: m[1] })],
  [/^时间戳超出范围: ([\s\S]*)$/, 'time_range', (m) => ({ value: m[1] })],
  [/^无效的数字值: ([\s\S]*)$/, 'bad_number', (m) => ({ value: m[1] })],
  [/^[^:]*不能包含换行符: ([\s\S]*)$/, 'line_break', (m) => ({ value: m[1] })],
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

/** The failure text in the page's language; nested details are translated too. */
export function importErrorText(text: string, t: Translate): string {
  for (const [pattern, key, values] of PATTERNS) {
    const match = text.match(pattern);
    if (!match) continue;
    const options = values(match);
    if (typeof options.detail === 'string') options.detail = importErrorText(options.detail, t);
    return t(`import.errors.${key}`, options);
  }
  return text;
}
