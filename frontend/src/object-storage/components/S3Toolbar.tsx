// The browser's toolbar: upload, download, new bucket or folder, delete, refresh and the bucket's
// permissions; the clipboard and share entries under "more"; the view, hidden names and search.
import {
  ClipboardPaste,
  Copy,
  Download,
  Eye,
  EyeOff,
  FolderPlus,
  Grid3x3,
  Link,
  List,
  MoreHorizontal,
  RefreshCw,
  Scissors,
  Shield,
  Trash2,
  Upload,
  type LucideIcon,
} from 'lucide-react';
import type { ReactElement, RefObject } from 'react';

import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Input } from '@components';
import { useTranslation } from '@i18n';

import type { ProviderCapabilities, S3Object } from '../api/s3Service';
import { bucketEntry } from '../hooks/useBucketListing';
import type { BrowserActions, Clipboard, DialogState } from '../hooks/useS3Actions';

export type ViewMode = 'list' | 'grid';

export interface S3ToolbarProps {
  bucket: string;
  caps: ProviderCapabilities;
  selectedEntries: S3Object[];
  clipboard: Clipboard | null;
  actions: BrowserActions;
  setDialog: (state: DialogState) => void;
  reload: () => void;
  chooser: RefObject<HTMLInputElement | null>;
  uploadFiles: (files: File[]) => unknown;
  view: ViewControlsProps;
}

/** A toolbar button: its text names it, its title says why it is off where the store cannot. */
function ToolButton(props: {
  testId: string;
  icon: LucideIcon;
  label: string;
  title?: string;
  disabled?: boolean;
  onClick: () => void;
}): ReactElement {
  const Icon = props.icon;
  return (
    <Button
      size="sm"
      variant="ghost"
      data-testid={props.testId}
      disabled={props.disabled}
      title={props.title ?? props.label}
      onClick={props.onClick}
    >
      <Icon className="mr-1 h-4 w-4" />
      {props.label}
    </Button>
  );
}

export function S3Toolbar(props: S3ToolbarProps): ReactElement {
  const { t } = useTranslation('s3');
  const { bucket, caps, selectedEntries, actions, setDialog, chooser } = props;
  const atRoot = bucket === '';
  const canDelete = atRoot ? caps.deleteBucket : caps.deleteObject;
  const reason = t('s3:capability.not_supported');
  const offered = (can: boolean, label: string) => (can ? label : reason);
  return (
    <div className="s3-toolbar flex flex-wrap items-center gap-1 border-b px-2 py-1">
      <input
        ref={chooser}
        type="file"
        multiple
        hidden
        data-testid="s3-upload-input"
        onChange={(event) => void props.uploadFiles(Array.from(event.target.files ?? []))}
      />
      <ToolButton
        testId="s3-upload"
        icon={Upload}
        label={t('s3:upload.title')}
        disabled={!bucket || !caps.uploadObject}
        title={offered(caps.uploadObject, t('s3:upload.title'))}
        onClick={() => chooser.current?.click()}
      />
      <ToolButton
        testId="s3-download"
        icon={Download}
        label={t('s3:download.title')}
        disabled={atRoot || selectedEntries.length === 0 || !caps.downloadObject}
        title={offered(caps.downloadObject, t('s3:download.title'))}
        onClick={() => void actions.download(selectedEntries)}
      />
      <NewContainerButton atRoot={atRoot} caps={caps} reason={reason} setDialog={setDialog} />
      <ToolButton
        testId="s3-delete"
        icon={Trash2}
        label={t('s3:delete.title')}
        disabled={selectedEntries.length === 0 || !canDelete}
        title={offered(canDelete, t('s3:delete.title'))}
        onClick={() => void actions.remove(selectedEntries)}
      />
      <ToolButton
        testId="s3-refresh"
        icon={RefreshCw}
        label={t('s3:refresh')}
        disabled={atRoot}
        onClick={props.reload}
      />
      {!atRoot && (caps.bucketAcl || caps.bucketPolicy) ? (
        <ToolButton
          testId="s3-bucket-permissions"
          icon={Shield}
          label={t('s3:permissions.bucket_menu')}
          onClick={() => setDialog({ kind: 'permissions', entry: bucketEntry(bucket), forBucket: true })}
        />
      ) : null}
      <MoreMenu {...props} atRoot={atRoot} />
      <ViewControls {...props.view} atRoot={atRoot} />
    </div>
  );
}

/** "New bucket" at the root, "new folder" inside a bucket. */
function NewContainerButton(props: {
  atRoot: boolean;
  caps: ProviderCapabilities;
  reason: string;
  setDialog: (state: DialogState) => void;
}): ReactElement {
  const { t } = useTranslation('s3');
  const { caps, reason, setDialog } = props;
  return props.atRoot ? (
    <ToolButton
      testId="s3-new-bucket"
      icon={FolderPlus}
      label={t('s3:new_bucket')}
      disabled={!caps.createBucket}
      title={!caps.createBucket ? reason : t('s3:new_bucket')}
      onClick={() => setDialog({ kind: 'bucket' })}
    />
  ) : (
    <ToolButton
      testId="s3-new-folder"
      icon={FolderPlus}
      label={t('s3:new_folder')}
      disabled={!caps.createFolder}
      title={!caps.createFolder ? reason : t('s3:new_folder')}
      onClick={() => setDialog({ kind: 'folder' })}
    />
  );
}

function MoreItem(props: {
  testId: string;
  icon: LucideIcon;
  label: string;
  disabled: boolean;
  onSelect: () => void;
}): ReactElement {
  const Icon = props.icon;
  return (
    <DropdownMenuItem data-testid={props.testId} disabled={props.disabled} onSelect={props.onSelect}>
      <Icon className="mr-2 h-4 w-4" />
      {props.label}
    </DropdownMenuItem>
  );
}

function MoreMenu(props: S3ToolbarProps & { atRoot: boolean }): ReactElement {
  const { t } = useTranslation('s3');
  const { atRoot, caps, selectedEntries, clipboard, actions } = props;
  const none = atRoot || selectedEntries.length === 0;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="ghost" data-testid="s3-more" title={t('s3:more')}>
          <MoreHorizontal className="h-4 w-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent>
        <MoreItem
          testId="s3-menu-copy"
          icon={Copy}
          label={t('s3:copy.title')}
          disabled={none || !caps.copyObject}
          onSelect={() => actions.toClipboard('copy', selectedEntries)}
        />
        <MoreItem
          testId="s3-menu-cut"
          icon={Scissors}
          label={t('s3:cut.title')}
          disabled={none || !caps.moveObject}
          onSelect={() => actions.toClipboard('cut', selectedEntries)}
        />
        <MoreItem
          testId="s3-menu-paste"
          icon={ClipboardPaste}
          label={t('s3:paste.title')}
          disabled={atRoot || !clipboard || !(caps.copyObject || caps.moveObject)}
          onSelect={() => void actions.paste()}
        />
        <MoreItem
          testId="s3-menu-share"
          icon={Link}
          label={t('s3:presigned_url.generate')}
          disabled={atRoot || selectedEntries.length !== 1 || !caps.presignedUrl}
          onSelect={() => actions.share(selectedEntries)}
        />
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export interface ViewControlsProps {
  viewMode: ViewMode;
  setViewMode: (mode: ViewMode) => void;
  showHidden: boolean;
  toggleHidden: () => void;
  search: string;
  setSearch: (text: string) => void;
}

const VIEW_MODES: ReadonlyArray<readonly [ViewMode, LucideIcon]> = [
  ['list', List],
  ['grid', Grid3x3],
];

function ViewControls(props: ViewControlsProps & { atRoot: boolean }): ReactElement {
  const { t } = useTranslation('s3');
  const { viewMode, setViewMode, showHidden } = props;
  return (
    <div className="ml-auto flex items-center gap-1">
      {VIEW_MODES.map(([mode, Icon]) => (
        <Button
          key={mode}
          size="sm"
          variant={viewMode === mode ? 'secondary' : 'ghost'}
          data-testid={`s3-view-${mode}`}
          title={t(`s3:view.${mode}`)}
          onClick={() => setViewMode(mode)}
        >
          <Icon className="h-4 w-4" />
        </Button>
      ))}
      <Button
        size="sm"
        variant={showHidden ? 'secondary' : 'ghost'}
        data-testid="s3-show-hidden"
        aria-pressed={showHidden}
        disabled={props.atRoot}
        title={t(showHidden ? 's3:view.hide_hidden' : 's3:view.show_hidden')}
        onClick={props.toggleHidden}
      >
        {showHidden ? <Eye className="h-4 w-4" /> : <EyeOff className="h-4 w-4" />}
      </Button>
      <Input
        className="h-8 w-48"
        placeholder={t('s3:search')}
        data-testid="s3-search"
        value={props.search}
        onChange={(event) => props.setSearch(event.target.value)}
      />
    </div>
  );
}
