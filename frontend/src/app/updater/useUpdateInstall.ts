// The update dialog's install road: whether this program can install itself, the progress the
// back end reports, and the one-click update with the release page as its fallback.
import { useEffect, useState } from 'react';

import { showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { updaterService, type PlatformInfo, type UpdateDownloadProgress, type UpdateInfo } from './updaterService';

type T = (key: string, options?: Record<string, unknown>) => string;

function useInstallSupport(open: boolean, updateInfo: UpdateInfo | null) {
  const [supported, setSupported] = useState(false);
  const [platform, setPlatform] = useState<PlatformInfo | null>(null);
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
  return { supported, platform };
}

export function useUpdateInstall(open: boolean, updateInfo: UpdateInfo | null, onOpenChange: (open: boolean) => void) {
  const { t } = useTranslation('updater');
  const { supported, platform } = useInstallSupport(open, updateInfo);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<UpdateDownloadProgress | null>(null);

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

  return { supported, platform, busy, setBusy, progress, setProgress };
}

export type UpdateInstall = ReturnType<typeof useUpdateInstall>;

export interface InstallContext {
  updateInfo: UpdateInfo;
  install: UpdateInstall;
  oneClick: boolean;
  onOpenChange: (open: boolean) => void;
  t: T;
}

async function openPage({ onOpenChange, t }: InstallContext, url: string): Promise<void> {
  await updaterService.openDownloadPage(url);
  onOpenChange(false);
  showMessage.success(t('downloadPageOpened'));
}

/** Downloads and installs the new version, or opens its page where this program cannot. */
export async function runUpdate(context: InstallContext): Promise<void> {
  const { updateInfo, install, oneClick, t } = context;
  const url = updateInfo.download_url || updateInfo.release_url;
  if (!url) {
    showMessage.error(t('downloadLinkError'));
    return;
  }
  if (!oneClick || !updateInfo.download_url) {
    await openPage(context, url);
    return;
  }
  install.setBusy(true);
  install.setProgress({ status: 'downloading', message: t('preparingDownload') });
  let path: string;
  try {
    path = await updaterService.downloadUpdate(updateInfo.download_url, updateInfo.latest_version);
  } catch (error) {
    install.setBusy(false);
    install.setProgress(null);
    showMessage.error(`${t('builtinUpdateFailed')}: ${userErrorText(error)}`);
    await openPage(context, url);
    return;
  }
  install.setProgress({ status: 'completed', message: t('downloadCompleted') });
  showMessage.success(t('downloadCompletedReadyToInstall'));
  install.setProgress({ status: 'installing', message: t('preparingInstall') });
  showMessage.info(t('appWillCloseForInstall'), 3);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  try {
    await updaterService.installUpdateAndExit(path);
  } catch (error) {
    install.setBusy(false);
    install.setProgress(null);
    showMessage.error(`${t('installFailed')}: ${userErrorText(error)}`);
  }
}
