// The application root's view of the updater: a background check 5 s after start, and the update
// dialog whenever a version is announced ("app-update-available").
import { useCallback, useEffect, useState } from 'react';

import { afterFirstScreen, logger } from '@core';

import { updaterService, type UpdateInfo } from './updaterService';

const BACKGROUND_CHECK_DELAY_MS = 5_000;

export function useUpdater() {
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [isChecking, setIsChecking] = useState(false);
  const [showNotification, setShowNotification] = useState(false);

  useEffect(() => {
    let mounted = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    void afterFirstScreen()
      .then(() => (mounted ? updaterService.initialize() : undefined))
      .then(() => {
        if (!mounted) return;
        timer = setTimeout(() => {
          if (!mounted) return;
          setIsChecking(true);
          updaterService
            .checkForUpdates()
            .then((info) => {
              if (!mounted) return;
              setUpdateInfo(info);
              if (updaterService.shouldShowUpdateNotification(info)) setShowNotification(true);
            })
            .catch((error: unknown) => logger.warn('Background update check failed:', error))
            .finally(() => mounted && setIsChecking(false));
        }, BACKGROUND_CHECK_DELAY_MS);
      });
    const onAvailable = (event: Event): void => {
      const info = (event as CustomEvent<UpdateInfo>).detail;
      if (!info) return;
      setUpdateInfo(info);
      setShowNotification(true);
    };
    window.addEventListener('app-update-available', onAvailable);
    return () => {
      mounted = false;
      clearTimeout(timer);
      window.removeEventListener('app-update-available', onAvailable);
      updaterService.destroy();
    };
  }, []);

  const checkForUpdates = useCallback(async () => {
    setIsChecking(true);
    try {
      const info = await updaterService.checkForUpdates();
      setUpdateInfo(info);
      return info;
    } finally {
      setIsChecking(false);
    }
  }, []);

  const skipVersion = useCallback(async (version: string) => {
    await updaterService.skipVersion(version);
    setUpdateInfo((info) => (info && info.latest_version === version ? { ...info, is_skipped: true } : info));
    setShowNotification(false);
  }, []);

  return {
    updateInfo,
    isChecking,
    isUpdateAvailable: !!updateInfo?.available && !updateInfo.is_skipped,
    showNotification,
    checkForUpdates,
    skipVersion,
    hideNotification: useCallback(() => setShowNotification(false), []),
    showUpdateNotification: useCallback(() => setShowNotification(true), []),
  };
}
