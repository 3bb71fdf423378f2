// The object-storage browser's dialogs: the one the browser's state names is shown.
import type { ReactElement } from 'react';

import type { BrowserActions, BrowserOps, DialogState } from '../../hooks/useS3Actions';
import { MetadataDialog } from './MetadataDialog';
import { NameDialog } from './NameDialog';
import { PermissionsDialog } from './PermissionsDialog';
import { PreviewDialog } from './PreviewDialog';
import { RenameDialog } from './RenameDialog';
import { ShareDialog } from './ShareDialog';
import { TagsDialog } from './TagsDialog';

interface Props {
  dialog: DialogState;
  ops: BrowserOps;
  actions: BrowserActions;
  existingNames: string[];
}

export function S3Dialogs({ dialog, ops, actions, existingNames }: Props): ReactElement | null {
  const close = () => ops.setDialog({ kind: 'none' });
  switch (dialog.kind) {
    case 'bucket':
      return <NameDialog ops={ops} mode="bucket" existing={existingNames} onClose={close} />;
    case 'folder':
      return <NameDialog ops={ops} mode="folder" existing={existingNames} onClose={close} />;
    case 'rename':
      return <RenameDialog ops={ops} entry={dialog.entry} onClose={close} />;
    case 'share':
      return <ShareDialog ops={ops} entry={dialog.entry} onClose={close} />;
    case 'tags':
      return <TagsDialog ops={ops} entry={dialog.entry} onClose={close} />;
    case 'permissions':
      return (
        <PermissionsDialog
          ops={ops}
          entry={dialog.entry}
          forBucket={dialog.forBucket ?? ops.bucket === ''}
          onClose={close}
        />
      );
    case 'metadata':
      return <MetadataDialog ops={ops} entry={dialog.entry} onClose={close} />;
    case 'preview':
      return <PreviewDialog ops={ops} actions={actions} entry={dialog.entry} onClose={close} />;
    default:
      return null;
  }
}
