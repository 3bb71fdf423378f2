// The release notes of every version, with the list's refresh and a manual check.
import { ExternalLink, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactElement } from 'react';

import { Badge, Button, Label } from '@components';
import { logger, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { openExternalLink } from '../../opener/openExternalLink';
import { updateCheckFailureText } from '../checkFailure';
import { ReleaseNotesView, releaseNotesService } from '../ReleaseNotesView';
import { RELEASES_URL, compareVersions, withV, withoutV } from '../releaseNotes';
import { updaterService } from '../updaterService';

/** The versions with notes; the installed one is offered until the list comes, and when it does not. */
function useReleaseVersions(current: string) {
  const { t } = useTranslation('updater');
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
  return { versions, selected, setSelected, loading, failure, load, check };
}

interface VersionPickerProps {
  current: string;
  versions: string[];
  selected: string | null;
  onSelect: (version: string) => void;
}

function VersionPicker({ current, versions, selected, onSelect }: VersionPickerProps) {
  const { t } = useTranslation('updater');
  return (
    <>
      <span className="text-muted-foreground">{t('current_version_label')}</span>
      <Badge variant="secondary">{withV(current)}</Badge>
      <Label htmlFor="release-notes-version" className="ml-2 text-muted-foreground">
        {t('view_version_label')}
      </Label>
      <select
        id="release-notes-version"
        className="h-8 rounded-md border border-input bg-background px-2 text-sm"
        value={selected ?? current}
        onChange={(event) => onSelect(event.target.value)}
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
    </>
  );
}

interface ReleaseNotesActionsProps {
  loading: boolean;
  load: () => Promise<boolean>;
  check: () => Promise<void>;
}

function ReleaseNotesActions({ loading, load, check }: ReleaseNotesActionsProps) {
  const { t } = useTranslation('updater');
  return (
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
  );
}

export function ReleaseNotesBrowser(): ReactElement {
  const { t } = useTranslation('updater');
  const current = withoutV(updaterService.getCurrentVersion());
  const { versions, selected, setSelected, loading, failure, load, check } = useReleaseVersions(current);

  return (
    <div className="space-y-3" data-testid="release-notes-browser">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <VersionPicker current={current} versions={versions} selected={selected} onSelect={setSelected} />
        <ReleaseNotesActions loading={loading} load={load} check={check} />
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
