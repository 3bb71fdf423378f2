// The update dialog: the new version with its notes, and either a one-click update (where the
// program can install) or the release page and the package to download.
import { ExternalLink, SkipForward } from 'lucide-react';
import { useState, type ReactElement } from 'react';

import { Badge, Button, DialogFrame } from '@components';
import { showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { ReleaseNotesView } from './ReleaseNotesView';
import { withV } from './releaseNotes';
import { InstallBox, MainButtonLabel, ProgressBox, VersionLine } from './UpdateDialogParts';
import { updaterService, type UpdateInfo } from './updaterService';
import { runUpdate, useUpdateInstall } from './useUpdateInstall';

export interface UpdateDialogProps {
  open: boolean;
  updateInfo: UpdateInfo | null;
  onOpenChange(open: boolean): void;
  onSkip?(version: string): Promise<void>;
}

export function UpdateDialog({ open, updateInfo, onOpenChange, onSkip }: UpdateDialogProps): ReactElement {
  const { t } = useTranslation('updater');
  const install = useUpdateInstall(open, updateInfo, onOpenChange);
  const [skipping, setSkipping] = useState(false);

  if (!updateInfo) return <></>;
  const { supported, platform, busy, progress } = install;
  const oneClick = supported && !!updateInfo.download_url;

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
          <Button
            disabled={busy}
            onClick={() => void runUpdate({ updateInfo, install, oneClick, onOpenChange, t })}
            data-testid="update-main"
          >
            <MainButtonLabel updateInfo={updateInfo} busy={busy} oneClick={oneClick} progress={progress} />
          </Button>
        </>
      }
    >
      <VersionLine updateInfo={updateInfo} />
      <ReleaseNotesView
        version={updateInfo.latest_version}
        maxHeight="250px"
        showTitle={false}
        showMetadata={false}
        onExternalLink={(url) => void updaterService.openDownloadPage(url)}
        {...(updateInfo.release_notes ? { knownContent: updateInfo.release_notes } : {})}
      />
      <InstallBox updateInfo={updateInfo} oneClick={oneClick} platform={platform} />
      {busy && progress && <ProgressBox progress={progress} />}
    </DialogFrame>
  );
}
