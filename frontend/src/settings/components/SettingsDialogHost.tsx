// The one settings dialog of the main window, opened through `openSettings` from anywhere.
import { useEffect, type ReactElement } from 'react';

import { lazyComponent } from '@components';

import { useSettingsDialogStore } from '../state/useSettingsDialogStore';
import { useCustomFontStore } from '../state/useCustomFontStore';
import { restoreImportedPacks } from '../utils/languagePacks';
import type { SettingsHost } from './SettingsDialog';

// Its pages load with the first opening.
const SettingsDialog = lazyComponent(() => import('./SettingsDialog').then((module) => module.SettingsDialog));

export function SettingsDialogHost({ host }: { host: SettingsHost }): ReactElement | null {
  const visible = useSettingsDialogStore((state) => state.visible);
  const initialTab = useSettingsDialogStore((state) => state.initialTab);
  const openings = useSettingsDialogStore((state) => state.openings);
  const close = useSettingsDialogStore((state) => state.closeSettings);

  // Imported fonts and language packs take effect from the start, not only once the dialog opened.
  useEffect(() => {
    void useCustomFontStore.getState().refresh();
    void restoreImportedPacks();
  }, []);

  if (openings === 0) return null;
  return <SettingsDialog key={openings} visible={visible} onClose={close} initialTab={initialTab} host={host} />;
}
