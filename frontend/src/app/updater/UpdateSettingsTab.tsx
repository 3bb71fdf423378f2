// The settings dialog's updates page: the prerelease switch, a manual check with its outcome, the
// skipped versions, and the release notes of every version.
import { ExternalLink, Loader2, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactElement, type ReactNode } from 'react';

import { Badge, Button, Label, Switch } from '@components';
import { BackendFailure, logger, showMessage, userErrorText, type FailureRecord } from '@core';
import { useTranslation } from '@i18n';

import { openExternalLink } from '../opener/openExternalLink';
import { updateCheckFailureText } from './checkFailure';
import { ReleaseNotesView, releaseNotesService } from './ReleaseNotesView';
import { RELEASES_URL, compareVersions, withV, withoutV } from './releaseNotes';
import { updaterService, type UpdateInfo, type UpdaterSettings } from './updaterService';

function Card({ title, children, testId }: { title: string; children?: ReactNode; testId?: string }): ReactElement {
  return (
    <section className="space-y-3 rounded-lg border p-4" data-testid={testId}>
      <h3 className="text-sm font-semibold">{title}</h3>
      {children}
    </section>
  );
}

/** The time since `iso` as the settings page words it. */
/** A kept failure in the page's language: from its record where it has one. */
export function storedFailureText(failure: { text: string; record: unknown }): string {
  const record = failure.record as FailureRecord | null;
  if (record && typeof record === 'object' && 'key' in record)
    return updateCheckFailureText(new BackendFailure(failure.text, record));
  return failure.text;
}

export function timeSince(
  iso: string,
  now: number,
  t: (key: string, options?: Record<string, unknown>) => string,
): string {
  const then = new Date(iso).getTime();
  if (Number.isNaN(then)) return t('time_ago_unknown');
  const minutes = Math.floor((now - then) / 60_000);
  if (minutes >= 24 * 60) return t('time_ago_days', { count: Math.floor(minutes / (24 * 60)) });
  if (minutes >= 60) return t('time_ago_hours', { count: Math.floor(minutes / 60) });
  if (minutes >= 1) return t('time_ago_minutes', { count: minutes });
  return t('time_ago_just_now');
}

export function ReleaseNotesBrowser(): ReactElement {
  const { t } = useTranslation('updater');
  const current = withoutV(updaterService.getCurrentVersion());
  // The installed version is offered until the list comes, and when it does not.
  const [versions, setVersions] = useState<string[]>([current]);
  const [selected, setSelected] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const load = useCallback(async (): Promise<boolean> => {
    setLoading(true);
    try {
      const list = await releaseNotesService.getAvailableVersions();
      setVersions(list.length > 0 ? list : [current]);
      setFailure(null);
      setSelected((chosen) => chosen ?? list[0] ?? current);
      return true;
    } catch (error) {
      logger.error('加载版本列表失败:', error);
      setVersions((list) => (list.includes(current) ? list : [current, ...list]));
      setSelected((chosen) => chosen ?? current);
      setFailure(`${t('release_notes_load_failed')}: ${userErrorText(error)}`);
      return false;
    } finally {
      setLoading(false);
    }
  }, [t, current]);

  useEffect(() => void load(), [load]);

  const check = async (): Promise<void> => {
    try {
      const info = await updaterService.manualCheck();
      if (info.available) {
        const latest = withoutV(info.latest_version);
        setVersions((list) => (list.includes(latest) ? list : [latest, ...list]));
        showMessage.success(t('new_version_found', { version: withV(latest) }));
      } else showMessage.success(t('already_latest_text'));
    } catch (error) {
      showMessage.error(updateCheckFailureText(error));
    }
  };

  return (
    <div className="space-y-3" data-testid="release-notes-browser">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="text-muted-foreground">{t('current_version_label')}</span>
        <Badge variant="secondary">{withV(current)}</Badge>
        <Label htmlFor="release-notes-version" className="ml-2 text-muted-foreground">
          {t('view_version_label')}
        </Label>
        <select
          id="release-notes-version"
          className="h-8 rounded-md border border-input bg-background px-2 text-sm"
          value={selected ?? current}
          onChange={(event) => setSelected(event.target.value)}
          data-testid="release-notes-version"
        >
          {versions
            .slice()
            .sort((a, b) => compareVersions(b, a))
            .map((version) => (
              <option key={version} value={version}>
                {withV(version)}
              </option>
            ))}
        </select>
        <div className="ml-auto flex gap-1">
          <Button
            size="sm"
            variant="outline"
            onClick={() => {
              releaseNotesService.clearCache();
              void load().then((loaded) => loaded && showMessage.success(t('release_notes_refreshed')));
            }}
          >
            <RefreshCw className={loading ? 'mr-1 h-3.5 w-3.5 animate-spin' : 'mr-1 h-3.5 w-3.5'} />
            {t('refresh_button')}
          </Button>
          <Button size="sm" variant="outline" onClick={() => void check()}>
            {t('check_update_button')}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => void openExternalLink(RELEASES_URL)}>
            <ExternalLink className="mr-1 h-3.5 w-3.5" />
            GitHub
          </Button>
        </div>
      </div>
      {failure && (
        <p className="text-sm text-destructive" role="alert" data-testid="release-notes-versions-failure">
          {failure}
        </p>
      )}
      <ReleaseNotesView version={selected ?? current} maxHeight="400px" />
      <div className="rounded-md border bg-muted/30 p-3 text-sm">
        <div className="font-medium">{t('about_release_notes')}</div>
        <p className="mt-1 text-muted-foreground">{t('release_notes_help_text')}</p>
      </div>
    </div>
  );
}

export function UpdateSettingsTab(): ReactElement {
  const { t } = useTranslation('updater');
  const [settings, setSettings] = useState<UpdaterSettings | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<UpdateInfo | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    updaterService
      .getSettings()
      .then((loaded) => live && setSettings(loaded))
      .catch((error: unknown) => {
        logger.error('加载更新设置失败:', error);
        showMessage.error(t('load_failed'));
      })
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [t]);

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

  const save = async (changes: Partial<UpdaterSettings>, done = 'settings_saved', failed = 'settings_save_failed') => {
    const next = { ...settings, ...changes };
    setSettings(next);
    setSaving(true);
    try {
      await updaterService.updateSettings(changes);
      showMessage.success(t(done));
    } catch (error) {
      showMessage.error(`${t(failed)}: ${userErrorText(error)}`);
    } finally {
      setSaving(false);
    }
  };

  const check = async (): Promise<void> => {
    setChecking(true);
    try {
      const info = await updaterService.manualCheck();
      setResult(info);
      setFailure(null);
      setSettings((current) =>
        current ? { ...current, last_check: new Date().toISOString(), last_check_failure: null } : current,
      );
      if (info.available && !info.is_skipped)
        showMessage.success(t('new_version_text', { version: withV(info.latest_version) }));
      else if (info.available) showMessage.info(`${t('version_skipped_badge')} ${withV(info.latest_version)}`);
      else showMessage.success(t('already_latest_text'));
    } catch (error) {
      // Said on the page too: "Last checked" keeps the time of the last check that got an answer.
      const text = updateCheckFailureText(error);
      setResult(null);
      setFailure(text);
      setSettings((current) =>
        current ? { ...current, last_check_failure: { at: new Date().toISOString(), text, record: null } } : current,
      );
      showMessage.error(text);
    } finally {
      setChecking(false);
    }
  };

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
      <Card title={t('check_now_title')}>
        <p className="text-sm text-muted-foreground" data-testid="update-last-success">
          {t('last_check_label')}{' '}
          {settings.last_check ? timeSince(settings.last_check, Date.now(), t) : t('time_ago_never')}
        </p>
        {!failure && settings.last_check_failure && (
          <p className="text-sm text-destructive" data-testid="update-last-failure">
            {t('last_failure_text', {
              when: timeSince(settings.last_check_failure.at, Date.now(), t),
              reason: storedFailureText(settings.last_check_failure),
            })}
          </p>
        )}
        <Button size="sm" disabled={checking} onClick={() => void check()} data-testid="update-check-now">
          {checking && <Loader2 className="mr-1 h-4 w-4 animate-spin" />}
          {checking ? t('checking_text') : t('check_update_button')}
        </Button>
        {failure && (
          <p className="text-sm text-destructive" role="alert" data-testid="update-check-failure">
            {failure}
          </p>
        )}
        {result && (
          <div className="flex flex-wrap items-center gap-2 text-sm" data-testid="update-check-result">
            <span>
              {result.available
                ? t('new_version_text', { version: withV(result.latest_version) })
                : t('already_latest_text')}
            </span>
            <span className="text-muted-foreground">
              {t('currentVersion')} {withV(result.current_version)}
            </span>
            {result.is_skipped && <Badge variant="outline">{t('version_skipped_badge')}</Badge>}
          </div>
        )}
      </Card>
      {settings.skipped_versions.length > 0 && (
        <Card title={t('skipped_versions_title')} testId="update-skipped-versions">
          <div className="flex flex-wrap gap-1">
            {settings.skipped_versions.map((version) => (
              <Badge key={version} variant="secondary">
                {withV(version)}
              </Badge>
            ))}
          </div>
          <Button
            size="sm"
            variant="outline"
            disabled={saving}
            onClick={() => void save({ skipped_versions: [] }, 'clear_skipped_success', 'clear_skipped_failed')}
          >
            {t('clear_all_skipped')}
          </Button>
        </Card>
      )}
      <Card title={t('release_notes_title')}>
        <ReleaseNotesBrowser />
      </Card>
    </div>
  );
}
