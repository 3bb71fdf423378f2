// What the settings pages get from the page's frame: opening links, the guide and the updates page.
import type { ReactElement } from 'react';

import type { GuideHost } from './UserGuideSettings';

export interface LinkOpener {
  (url: string, options: { successMessage?: string; errorMessage?: string; showSuccessMessage?: boolean }): unknown;
}

export interface SettingsHost {
  openExternal: LinkOpener;
  guide: GuideHost;
  /** The updates page, drawn by the page's frame (it owns the updater). */
  updates: () => ReactElement;
}
