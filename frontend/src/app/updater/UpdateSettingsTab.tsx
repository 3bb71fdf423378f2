// The settings dialog's updates page: the prerelease switch, a manual check with its outcome, the
// skipped versions, and the release notes of every version.
import { Loader2 } from 'lucide-react';
import type { ReactElement } from 'react';

import { Switch } from '@components';
import { useTranslation } from '@i18n';

import { ReleaseNotesBrowser } from './settingsTab/ReleaseNotesBrowser';
import { Card, CheckNowCard, SkippedVersionsCard } from './settingsTab/UpdateSettingsParts';
import { useUpdateCheck, useUpdateSettings } from './settingsTab/useUpdateSettings';

export { ReleaseNotesBrowser } from './settingsTab/ReleaseNotesBrowser';
export { storedFailureText, timeSince } from './settingsTab/UpdateSettingsParts';

export function UpdateSettingsTab(): ReactElement {
  const { t } = useTranslation('updater');
  const { settings, setSettings, loading, saving, save } = useUpdateSettings();
  const { checking, result, failure, check } = useUpdateCheck(setSettings);

  if (loading)
    return (
      <Card title={t('update_settings_title')}>
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2 className="h-4 w-4 animate-spin" />
          {t('update_settings_loading')}
        </p>
      </Card>
    );
  if (!settings)
    return (
      <Card title={t('update_settings_title')}>
        <p className="text-sm text-muted-foreground">{t('update_settings_load_failed')}</p>
      </Card>
    );

  return (
    <div className="space-y-4" data-testid="update-settings">
      <Card title={t('auto_update_settings_title')}>
        <label className="flex items-center justify-between gap-3 text-sm">
          {t('include_prerelease_label')}
          <Switch
            checked={settings.include_prerelease}
            disabled={saving}
            onCheckedChange={(value) => void save({ include_prerelease: value })}
            data-testid="update-include-prerelease"
          />
        </label>
      </Card>
      <CheckNowCard
        settings={settings}
        checking={checking}
        result={result}
        failure={failure}
        onCheck={() => void check()}
      />
      {settings.skipped_versions.length > 0 && (
        <SkippedVersionsCard
          versions={settings.skipped_versions}
          saving={saving}
          onClear={() => void save({ skipped_versions: [] }, 'clear_skipped_success', 'clear_skipped_failed')}
        />
      )}
      <Card title={t('release_notes_title')}>
        <ReleaseNotesBrowser />
      </Card>
    </div>
  );
}
