// The notices the back end announced before any page listened.
import { invokeSilent } from '@core';

export const NotificationsApi = {
  /** Null where the back end could not answer; the failure is logged, not shown. */
  pending: () => invokeSilent('get_pending_notifications'),
};
