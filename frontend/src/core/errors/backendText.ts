// The back end words its failures in Chinese, with the server's own message after a colon. On a
// page in another language the known phrases are translated and the server's words are kept as
// they came; a phrase this table does not know is replaced by a plain translated title, so an
// English page never shows Chinese.
import { i18n } from '@i18n';

// "{}" marks a value the back end fills in. Longer phrases are tried first, so that they win over
// the shorter ones they contain.
const PHRASES: readonly (readonly [string, string])[] = [
  ['认证失败: 用户名或密码错误', 'auth_wrong_credentials'],
  ['认证失败，请检查用户名和密码', 'auth_check_credentials'],
  ['认证失败 (401)，请检查用户名和密码', 'auth_401'],
  ['认证失败: API Token 无效或没有权限', 'auth_bad_token'],
  ['认证失败: Access Key 或 Secret Key 错误', 'auth_bad_keys'],
  ['认证失败: 没有权限访问', 'auth_no_access'],
  ['认证失败: 服务器返回认证错误', 'auth_server_refused'],
  ['认证失败: 凭证配置错误', 'auth_bad_credentials'],
  ['访问被拒绝 (403)，请检查用户权限', 'access_denied_403'],
  ['连接超时，请检查网络连接或增加超时时间', 'connect_timeout'],
  ['连接被拒绝，请检查服务器地址和端口是否正确', 'connect_refused'],
  ['连接被拒绝，请检查服务器地址和端口', 'connect_refused'],
  ['服务器不可达，请检查网络连接', 'host_unreachable'],
  ["连接 '{}' 不存在，请检查连接配置是否正确保存", 'connection_missing_saved'],
  ["连接 '{}' 建立失败", 'connection_open_failed'],
  ["连接 '{}' 不存在", 'connection_missing'],
  ['连接配置不存在', 'connection_missing_plain'],
  ['连接不存在', 'connection_missing_plain'],
  ['InfluxDB 3.x 连接测试失败', 'connection_test_failed'],
  ['连接测试失败', 'connection_test_failed'],
  ['建立连接失败', 'connect_failed'],
  ['自动建立连接失败', 'connect_failed'],
  ['连接数据库失败', 'connect_failed'],
  ['连接失败', 'connect_failed'],
  ['第 {} 条查询执行失败', 'statement_failed'],
  ['第 {} 条INSERT语句执行失败', 'statement_failed'],
  ['语句 {} 执行失败', 'statement_failed'],
  ['Flux 查询失败，状态码: {}, 错误', 'flux_failed_status'],
  ['查询执行失败', 'query_failed'],
  ['查询验证失败', 'query_refused'],
  ['导出只运行读取数据的语句 (SELECT 或 SHOW)，不运行', 'export_reads_only'],
  ['导出只运行读取数据的 Flux 查询，不运行', 'export_flux_reads_only'],
  ['只能预估一条语句，这段文本有 {} 条', 'estimate_one_statement'],
  ['统计查询失败', 'count_failed'],
  ['查询请求失败', 'query_request_failed'],
  ['Flux 查询请求失败', 'query_request_failed'],
  ['执行 SQL 查询失败', 'query_failed'],
  ['InfluxDB 查询错误', 'query_failed'],
  ['查询失败', 'query_failed'],
  ['查询错误', 'query_failed'],
  ['InfluxDB 2.x 不支持 SQL 查询语言', 'no_sql_on_v2'],
  ['服务器未启用 Flux 查询', 'flux_off'],
  ['INSERT操作需要指定数据库', 'insert_needs_database'],
  ['DELETE操作需要指定数据库', 'delete_needs_database'],
  ['数据库名称为空，无法执行查询', 'empty_database'],
  ['写入请求失败', 'write_failed'],
  ['数据写入请求失败', 'write_failed'],
  ['写入失败', 'write_failed'],
  ['解析查询结果失败', 'parse_result_failed'],
  ['解析响应失败', 'parse_answer_failed'],
  ['响应格式错误：缺少 results 字段', 'answer_without_results'],
  ['JSON 解析失败', 'json_failed'],
  ['获取数据库列表失败', 'list_databases_failed'],
  ['获取测量列表失败', 'list_measurements_failed'],
  ['获取测量值失败', 'list_measurements_failed'],
  ['获取字段列表失败', 'list_fields_failed'],
  ['获取标签列表失败', 'list_tags_failed'],
  ['获取保留策略失败', 'list_policies_failed'],
  ['获取存储桶列表失败', 'list_buckets_failed'],
  ['获取组织列表失败', 'list_orgs_failed'],
  ['保存连接配置到文件失败', 'save_connections_failed'],
  ['写入连接配置文件失败', 'save_connections_failed'],
  ['读取连接配置文件失败', 'read_connections_failed'],
  ['文件不存在', 'file_missing'],
  ['配置文件不存在', 'file_missing'],
  ['读取文件失败', 'read_file_failed'],
  ['写入文件失败', 'write_file_failed'],
  ['删除文件失败', 'delete_file_failed'],
  ['创建目录失败', 'create_folder_failed'],
  ['拒绝访问应用数据目录之外的路径', 'path_outside_data'],
  ['用户取消了文件保存对话框', 'save_dialog_cancelled'],
  ['用户取消了文件打开对话框', 'open_dialog_cancelled'],
  ['浏览器模式下无法交给系统打开', 'browser_cannot_open'],
  ['不支持的数据库类型', 'unsupported_database'],
  ['此操作暂不支持对象存储', 'not_for_object_storage'],
  ['创建HTTP客户端失败', 'create_client_failed'],
  ['服务器的 RPC 启用了压缩（Thrift compact 协议），请在连接设置中打开“启用压缩”', 'iotdb_server_compact'],
  ['服务器的 RPC 未启用压缩（Thrift binary 协议），请在连接设置中关闭“启用压缩”', 'iotdb_server_binary'],
  ['服务器的 RPC 端口使用 TLS，请在连接设置中打开“使用 SSL”', 'iotdb_server_tls'],
  ['服务器的 RPC 端口未使用 TLS，请在连接设置中关闭“使用 SSL”', 'iotdb_server_plain'],
  ['打开IoTDB会话失败', 'iotdb_session_failed'],
  ['连接IoTDB服务器失败', 'iotdb_connect_failed'],
  ['无法连接到IoTDB服务器', 'iotdb_unreachable'],
  ['TLS 证书验证失败', 'tls_untrusted'],
  ['TLS 握手失败', 'tls_handshake_failed'],
  ['获取存储组列表失败', 'list_storage_groups_failed'],
  ['获取设备列表失败', 'list_devices_failed'],
  ['创建数据库客户端失败', 'create_client_failed'],
  ['创建客户端失败', 'create_client_failed'],
  ['连接被拒绝', 'refused'],
  ['连接超时', 'timeout'],
  ['超时错误', 'timeout'],
  ['访问被拒绝', 'access_denied'],
  ['认证失败', 'auth_failed'],
  ['网络错误', 'network_error'],
  ['未知错误', 'unknown_error'],
  ['超时', 'timeout'],
];

const HAN = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const COMPILED = [...PHRASES]
  .sort((a, b) => b[0].length - a[0].length)
  .map(([phrase, key]) => ({ pattern: new RegExp(phrase.split('{}').map(escape).join('(.+?)'), 'g'), key }));

function translate(key: string, options?: Record<string, unknown>): string {
  try {
    return String(i18n.t(`errors:backend.${key}`, options));
  } catch {
    return key;
  }
}

//! True when the page shows Chinese, where the back end's own words are already the right ones.
function pageIsChinese(): boolean {
  // Before the engine starts nothing can be translated: the text stays as it is.
  if (!i18n.isInitialized) return true;
  const language = i18n.resolvedLanguage || i18n.language || 'en-US';
  return language.toLowerCase().startsWith('zh');
}

/** Whether a text holds Chinese characters or full-width punctuation. */
export const hasChinese = (text: string): boolean => HAN.test(text);

/**
 * The back end's failure text in the page's language. `fallbackKey` (of the "errors" namespace,
 * or namespace-qualified) names the failure where no known phrase does.
 */
export function localizeBackendText(text: string, fallbackKey = 'operationFailed'): string {
  if (!text || pageIsChinese() || !hasChinese(text)) return text;
  let result = text;
  for (const { pattern, key } of COMPILED) {
    result = result.replace(pattern, (_match, ...groups: unknown[]) => {
      const values = groups.slice(0, -2) as string[];
      return translate(key, Object.fromEntries(values.map((value, i) => [`v${i}`, value])));
    });
  }
  result = result
    .replace(/：/g, ': ')
    .replace(/，/g, ', ')
    .replace(/；/g, '; ')
    .replace(/（/g, ' (')
    .replace(/）/g, ')');
  if (!hasChinese(result)) return result;
  // Unknown phrases: keep the parts without Chinese (the server's words), led by a plain title.
  const all = result.split(/:\s+|\n/).map((part) => part.trim());
  const parts = all.filter((part) => part !== '' && !hasChinese(part));
  if (parts.length > 0 && parts[0] === all[0]) return parts.join(': ');
  let title: string;
  try {
    title = String(i18n.t(fallbackKey.includes(':') ? fallbackKey : `errors:${fallbackKey}`));
  } catch {
    title = fallbackKey;
  }
  return [title, ...parts].join(': ');
}
