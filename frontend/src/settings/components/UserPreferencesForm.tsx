// The "preferences" page: notifications, workspace, accessibility with the interface font, and
// the import of font files. Every control saves at once; the font choice after a short pause.
import type { ReactElement } from 'react';

import { showMessage } from '@core';
import { useTranslation } from '@i18n';

import { useCustomFontStore } from '../state/useCustomFontStore';
import { CustomFontImport } from './CustomFontImport';
import type { LinkOpener } from './host';
import { AccessibilityCard, NotificationCard, WorkspaceCard } from './userPreferences/PreferenceCards';
import { usePreferencesForm } from './userPreferences/usePreferencesForm';

export { shownLayout } from './userPreferences/PreferenceCards';
export { FONT_SAVE_DELAY_MS } from './userPreferences/usePreferencesForm';

export function UserPreferencesForm({ openExternal }: { openExternal: LinkOpener }): ReactElement {
  const { t } = useTranslation('settings');
  const refreshFonts = useCustomFontStore((state) => state.refresh);
  const { form, loading, change, chooseFont } = usePreferencesForm();

  if (loading) return <div className="p-4 text-sm text-muted-foreground">{t('loading_text')}</div>;

  return (
    <div className="space-y-4" data-testid="user-preferences-form">
      <NotificationCard form={form} change={change} />
      <WorkspaceCard form={form} change={change} />
      <AccessibilityCard form={form} change={change} chooseFont={chooseFont} />
      <CustomFontImport
        openExternal={openExternal}
        onFontImported={() => {
          void refreshFonts();
          showMessage.success(t('custom_fonts_ready'));
        }}
      />
    </div>
  );
}
