// The update dialog's parts: the versions line, the install box, the download's progress and the
// main button's label.
import { ArrowRight, Download, Loader2 } from 'lucide-react';

import { Progress } from '@components';
import { useI18nStore, useTranslation } from '@i18n';

import { withV } from './releaseNotes';
import type { PlatformInfo, UpdateDownloadProgress, UpdateInfo } from './updaterService';

const MIB = 1024 * 1024;
const mib = (bytes: number): string => `${(bytes / MIB).toFixed(1)} MB`;

function publishedDate(updateInfo: UpdateInfo, language: string): string {
  const date = new Date(updateInfo.published_at);
  if (!updateInfo.published_at) return '';
  if (Number.isNaN(date.getTime())) return updateInfo.published_at;
  return new Intl.DateTimeFormat(language, { year: 'numeric', month: 'long', day: 'numeric' }).format(date);
}

export function VersionLine({ updateInfo }: { updateInfo: UpdateInfo }) {
  const { t } = useTranslation('updater');
  const language = useI18nStore((state) => state.currentLanguage);
  const published = publishedDate(updateInfo, language);
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      <span className="text-muted-foreground">{t('currentVersion')}</span>
      <span>{withV(updateInfo.current_version)}</span>
      <ArrowRight className="h-4 w-4 text-muted-foreground" />
      <span className="text-muted-foreground">{t('latestVersion')}</span>
      <span className="font-medium">{withV(updateInfo.latest_version)}</span>
      {published && <span className="ml-auto text-xs text-muted-foreground">{published}</span>}
    </div>
  );
}

export function InstallBox(props: { updateInfo: UpdateInfo; oneClick: boolean; platform: PlatformInfo | null }) {
  const { updateInfo, oneClick, platform } = props;
  const { t } = useTranslation('updater');
  if (!updateInfo.download_url)
    return (
      <div className="rounded-md border p-3 text-sm text-muted-foreground" data-testid="update-install-box">
        {t('noPackageDesc')}
      </div>
    );
  return (
    <div className="rounded-md border p-3 text-sm" data-testid="update-install-box">
      <div className="font-medium">
        {oneClick ? t('oneClickUpdateAvailable') : t('autoDownloadAvailable')}
        {platform && (
          <span className="ml-2 text-xs font-normal text-muted-foreground">
            {platform.os} • {platform.arch}
          </span>
        )}
      </div>
      <p className="mt-1 text-muted-foreground">{oneClick ? t('oneClickInstallDesc') : t('manualDownloadDesc')}</p>
    </div>
  );
}

export function ProgressBox({ progress }: { progress: UpdateDownloadProgress }) {
  const { t } = useTranslation('updater');
  return (
    <div className="space-y-2 rounded-md border p-3 text-sm" data-testid="update-progress">
      <div className="flex items-center gap-2">
        <Loader2 className="h-4 w-4 animate-spin" />
        {progress.message}
      </div>
      {progress.progress && (
        <>
          <div className="flex justify-between text-xs text-muted-foreground">
            <span>
              {mib(progress.progress.downloaded)}
              {progress.progress.total > 0 && ` / ${mib(progress.progress.total)}`}
            </span>
            <span>{progress.progress.percentage.toFixed(1)}%</span>
          </div>
          <Progress value={progress.progress.percentage} />
          {progress.progress.speed > 0 && (
            <div className="text-xs text-muted-foreground">
              {t('downloadSpeed')} {(progress.progress.speed / MIB).toFixed(1)} MB/s
            </div>
          )}
        </>
      )}
    </div>
  );
}

export function MainButtonLabel(props: {
  updateInfo: UpdateInfo;
  busy: boolean;
  oneClick: boolean;
  progress: UpdateDownloadProgress | null;
}) {
  const { updateInfo, busy, oneClick, progress } = props;
  const { t } = useTranslation('updater');
  if (busy) {
    const busyLabel =
      progress?.status === 'downloading'
        ? t('downloading')
        : progress?.status === 'installing'
          ? t('installing')
          : t('updating');
    return (
      <>
        <Loader2 className="mr-1 h-4 w-4 animate-spin" />
        {busyLabel}
      </>
    );
  }
  return (
    <>
      <Download className="mr-1 h-4 w-4" />
      {oneClick ? t('oneClickUpdate') : updateInfo.download_url ? t('downloadPackage') : t('updateNow')}
    </>
  );
}
