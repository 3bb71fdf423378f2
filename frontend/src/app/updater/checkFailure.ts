// What a failed update check means for the user, from the back end's failure text.
import { userErrorText } from '@core';
import { translate } from '@i18n';

// The back end's words for a feed it could not reach, and the cause each stands for.
const UNREACHABLE: readonly (readonly [string, string])[] = [
  ['无法连接到 GitHub', 'offline'],
  ['请求超时', 'timeout'],
  ['请求错误', 'secure_connection'],
  ['网络错误', 'offline'],
  ['Failed to create HTTP client', 'offline'],
];
// The feed answered, but not with a release.
const REFUSED: readonly (readonly [string, string])[] = [
  ['访问频率', 'rate_limited'],
  ['访问被限制', 'rate_limited'],
  ['认证失败', 'refused'],
  ['仓库不存在', 'no_release'],
  ['尚未发布任何版本', 'no_release'],
  ['没有找到稳定版本', 'no_stable_release'],
];

function textOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** "The release feed cannot be reached: …" and its kin, in the page's language. */
export function updateCheckFailureText(error: unknown): string {
  const text = textOf(error);
  const unreachable = UNREACHABLE.find(([phrase]) => text.includes(phrase));
  if (unreachable)
    return translate('updater:feed_unreachable', { cause: translate(`updater:feed_causes.${unreachable[1]}`) });
  const refused = REFUSED.find(([phrase]) => text.includes(phrase));
  if (refused) return translate('updater:feed_refused', { reason: translate(`updater:feed_causes.${refused[1]}`) });
  const status = /HTTP (\d{3}[^,，]*)/.exec(text)?.[1];
  if (status) return translate('updater:feed_refused', { reason: `HTTP ${status}` });
  return translate('updater:feed_failed', { reason: userErrorText(error) });
}
