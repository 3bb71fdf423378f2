// The update dialog: the new version with its notes, and either a one-click update (where the
// program can install) or the release page and the package to download.
import { ArrowRight, Download, ExternalLink, Loader2, SkipForward } from 'lucide-react';
import { useEffect, useState, type ReactElement } from 'react';

import { Badge, Button, DialogFrame, Progress } from '@components';
import { showMessage, userErrorText } from '@core';
import { useI18nStore, useTranslation } from '@i18n';

import { ReleaseNotesView } from './ReleaseNotesView';
import { withV } from './releaseNotes';
import { updaterService, type PlatformInfo, type UpdateDownloadProgress, type UpdateInfo } from './updaterService';

export interface UpdateDialogProps {
  open: boolean;
  updateInfo: UpdateInfo | null;
  onOpenChange(open: boolean): void;
  onSkip?(version: string): Promise<void>;
}

const MIB = 1024 * 1024;
const mib = (bytes: number): string => `${(bytes / MIB).toFixed(1)} MB`;

export function UpdateDialog({ open, updateInfo, onOpenChange, onSkip }: UpdateDialogProps): ReactElement {
  const { t } = useTranslation('updater');
  const language = useI18nStore((state) => state.currentLanguage);
  const [supported, setSupported] = useState(false);
  const [platform, setPlatform] = useState<PlatformInfo | null>(null);
  const [busy, setBusy] = useState(false);
  const [skipping, setSkipping] = useState(false);
  const [progress, setProgress] = useState<UpdateDownloadProgress | null>(null);

  useEffect(() => {
    if (!open || !updateInfo) return;
    let live = true;
    void Promise.all([updaterService.isBuiltinUpdateSupported(), updaterService.getPlatformInfo()]).then(
      ([canInstall, info]) => {
        if (!live) return;
        setSupported(canInstall);
        setPlatform(info);
      },
    );
    return () => {
      live = false;
    };
  }, [open, updateInfo]);

  useEffect(() => {
    if (!open || !supported) return;
    let remove: (() => void) | null = null;
    let live = true;
    void updaterService
      .setupUpdateEventListeners({
        onDownloadStarted: (payload) => {
          setBusy(true);
          setProgress(payload);
        },
        onDownloadProgress: setProgress,
        onDownloadCompleted: setProgress,
        onInstallStarted: setProgress,
        onInstallCompleted: (payload) => {
          setBusy(false);
          showMessage.success(payload.message);
          onOpenChange(false);
        },
        onError: (payload) => {
          setBusy(false);
          showMessage.error(payload.error || t('updateFailed'));
        },
      })
      .then((unlisten) => {
        if (live) remove = unlisten;
        else unlisten();
      });
    return () => {
      live = false;
      remove?.();
    };
  }, [open, supported, onOpenChange, t]);

  if (!updateInfo) return <></>;
  const oneClick = supported && !!updateInfo.download_url;

  const published = (() => {
    const date = new Date(updateInfo.published_at);
    if (!updateInfo.published_at) return '';
    if (Number.isNaN(date.getTime())) return updateInfo.published_at;
    return new Intl.DateTimeFormat(language, { year: 'numeric', month: 'long', day: 'numeric' }).format(date);
  })();

  const openPage = async (url: string): Promise<void> => {
    await updaterService.openDownloadPage(url);
    onOpenChange(false);
    showMessage.success(t('downloadPageOpened'));
  };

  const update = async (): Promise<void> => {
    const url = updateInfo.download_url || updateInfo.release_url;
    if (!url) {
      showMessage.error(t('downloadLinkError'));
      return;
    }
    if (!oneClick || !updateInfo.download_url) {
      await openPage(url);
      return;
    }
    setBusy(true);
    setProgress({ status: 'downloading', message: t('preparingDownload') });
    let path: string;
    try {
      path = await updaterService.downloadUpdate(updateInfo.download_url, updateInfo.latest_version);
    } catch (error) {
      setBusy(false);
      setProgress(null);
      showMessage.error(`${t('builtinUpdateFailed')}: ${userErrorText(error)}`);
      await openPage(url);
      return;
    }
    setProgress({ status: 'completed', message: t('downloadCompleted') });
    showMessage.success(t('downloadCompletedReadyToInstall'));
    setProgress({ status: 'installing', message: t('preparingInstall') });
    showMessage.info(t('appWillCloseForInstall'), 3);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    try {
      await updaterService.installUpdateAndExit(path);
    } catch (error) {
      setBusy(false);
      setProgress(null);
      showMessage.error(`${t('installFailed')}: ${userErrorText(error)}`);
    }
  };

  const skip = async (): Promise<void> => {
    setSkipping(true);
    try {
      if (onSkip) await onSkip(updateInfo.latest_version);
      else await updaterService.skipVersion(updateInfo.latest_version);
      showMessage.success(t('versionSkipped', { version: updateInfo.latest_version }));
      onOpenChange(false);
    } catch (error) {
      showMessage.error(`${t('skipVersionFailed')}: ${userErrorText(error)}`);
    } finally {
      setSkipping(false);
    }
  };

  const busyLabel =
    progress?.status === 'downloading'
      ? t('downloading')
      : progress?.status === 'installing'
        ? t('installing')
        : t('updating');

  return (
    <DialogFrame
      open={open}
      onClose={() => onOpenChange(false)}
      testId="update-dialog"
      className="max-w-2xl"
      titleClassName="flex items-center gap-2"
      title={
        <>
          {t('newVersionFound')}
          <Badge data-testid="update-latest-version">{withV(updateInfo.latest_version)}</Badge>
        </>
      }
      description={t('updateDescription')}
      footer={
        <>
          <Button variant="ghost" disabled={skipping || busy} onClick={() => void skip()} data-testid="update-skip">
            <SkipForward className="mr-1 h-4 w-4" />
            {skipping ? t('skipping') : t('skipThisVersion')}
          </Button>
          <Button
            variant="outline"
            onClick={() => {
              if (!updateInfo.release_url) showMessage.error(t('detailsLinkError'));
              else void updaterService.openDownloadPage(updateInfo.release_url);
            }}
            data-testid="update-details"
          >
            <ExternalLink className="mr-1 h-4 w-4" />
            {t('viewDetails')}
          </Button>
          <Button disabled={busy} onClick={() => void update()} data-testid="update-main">
            {busy ? (
              <>
                <Loader2 className="mr-1 h-4 w-4 animate-spin" />
                {busyLabel}
              </>
            ) : (
              <>
                <Download className="mr-1 h-4 w-4" />
                {oneClick ? t('oneClickUpdate') : updateInfo.download_url ? t('downloadPackage') : t('updateNow')}
              </>
            )}
          </Button>
        </>
      }
    >
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="text-muted-foreground">{t('currentVersion')}</span>
        <span>{withV(updateInfo.current_version)}</span>
        <ArrowRight className="h-4 w-4 text-muted-foreground" />
        <span className="text-muted-foreground">{t('latestVersion')}</span>
        <span className="font-medium">{withV(updateInfo.latest_version)}</span>
        {published && <span className="ml-auto text-xs text-muted-foreground">{published}</span>}
      </div>
      <ReleaseNotesView
        version={updateInfo.latest_version}
        maxHeight="250px"
        showTitle={false}
        showMetadata={false}
        onExternalLink={(url) => void updaterService.openDownloadPage(url)}
        {...(updateInfo.release_notes ? { knownContent: updateInfo.release_notes } : {})}
      />
      {updateInfo.download_url ? (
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
      ) : (
        <div className="rounded-md border p-3 text-sm text-muted-foreground" data-testid="update-install-box">
          {t('noPackageDesc')}
        </div>
      )}
      {busy && progress && (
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
      )}
    </DialogFrame>
  );
}
