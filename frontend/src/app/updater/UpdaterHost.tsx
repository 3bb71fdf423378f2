// The main window's updater: the background check and the update dialog.
import type { ReactElement } from 'react';

import { UpdateDialog } from '../deferred';
import { useUpdater } from './useUpdater';

export function UpdaterHost(): ReactElement {
  const updater = useUpdater();
  return (
    <UpdateDialog
      open={updater.showNotification && updater.updateInfo !== null}
      updateInfo={updater.updateInfo}
      onOpenChange={(open) => (open ? updater.showUpdateNotification() : updater.hideNotification())}
      onSkip={updater.skipVersion}
    />
  );
}
