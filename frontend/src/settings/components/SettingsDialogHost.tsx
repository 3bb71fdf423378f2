// The one settings dialog of the main window, opened through `openSettings` from anywhere.
import { useEffect, type ReactElement } from 'react';

import { useSettingsDialogStore } from '../state/useSettingsDialogStore';
import { useCustomFontStore } from '../state/useCustomFontStore';
import { restoreImportedPacks } from '../utils/languagePacks';
import { SettingsDialog, type SettingsHost } from './SettingsDialog';

export function SettingsDialogHost({ host }: { host: SettingsHost }): ReactElement {
  const visible = useSettingsDialogStore((state) => state.visible);
  const initialTab = useSettingsDialogStore((state) => state.initialTab);
  const openings = useSettingsDialogStore((state) => state.openings);
  const close = useSettingsDialogStore((state) => state.closeSettings);

  // Imported fonts and language packs take effect from the start, not only once the dialog opened.
  useEffect(() => {
    void useCustomFontStore.getState().refresh();
    void restoreImportedPacks();
  }, []);

  return <SettingsDialog key={openings} visible={visible} onClose={close} initialTab={initialTab} host={host} />;
}
