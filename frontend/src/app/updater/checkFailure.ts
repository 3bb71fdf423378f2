// What a failed update check means for the user, from the failure's record: the key the back end
// names it by, and the status the feed answered with.
import { failureKeys, failureRecord, userErrorText } from '@core';
import { translate } from '@i18n';

// The keys of a feed the check could not reach, and the cause each stands for.
const UNREACHABLE: Readonly<Record<string, string>> = {
  update_feed_offline: 'offline',
  update_client_failed: 'offline',
  update_feed_timeout: 'timeout',
  update_feed_insecure: 'secure_connection',
  update_feed_network: 'offline',
};
// The feed answered, but not with a release.
const REFUSED: Readonly<Record<string, string>> = {
  update_rate_limited: 'rate_limited',
  update_refused: 'refused',
  update_no_release: 'no_release',
  update_no_stable_release: 'no_stable_release',
};

/** "The release feed cannot be reached: …" and its kin, in the page's language. */
export function updateCheckFailureText(error: unknown): string {
  const keys = failureKeys(error);
  const unreachable = keys.find((key) => key in UNREACHABLE);
  if (unreachable)
    return translate('updater:feed_unreachable', {
      cause: translate(`updater:feed_causes.${UNREACHABLE[unreachable]}`),
    });
  const refused = keys.find((key) => key in REFUSED);
  if (refused)
    return translate('updater:feed_refused', { reason: translate(`updater:feed_causes.${REFUSED[refused]}`) });
  const record = failureRecord(error);
  const status = [record, ...(record?.causes ?? [])].find((link) => link?.key === 'update_http_status')?.args?.[0];
  if (status) return translate('updater:feed_refused', { reason: `HTTP ${status}` });
  return translate('updater:feed_failed', { reason: userErrorText(error) });
}
