// The user's preferences record and desktop notices, as the back end keeps and shows them.
import type { NotificationRequestRecord } from './commands/userExperience';
import { invoke } from './invoke';
import type { UserPreferences } from './records';

export const PreferencesApi = {
  load: (): Promise<UserPreferences> => invoke('get_user_preferences'),
  save: (preferences: UserPreferences): Promise<null> => invoke('update_user_preferences', { preferences }),
  /** Shows a notice on the desktop; rejects where the desktop has none. */
  notifyDesktop: (notification: NotificationRequestRecord): Promise<null> =>
    invoke('send_notification', { notification }),
};
