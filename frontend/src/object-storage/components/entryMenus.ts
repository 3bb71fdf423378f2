// The right-click menu of an entry of the browser: one table per kind of entry (a bucket at the
// root, a folder, an object), each item with the store capability it needs and the action it runs.
import { Copy, Download, Eye, Info, Link, Pencil, Scissors, Shield, Tag, Trash2, type LucideIcon } from 'lucide-react';

import type { ProviderCapabilities, S3Object } from '../api/s3Service';
import type { BrowserActions, DialogState } from '../hooks/useS3Actions';

export interface EntryMenuContext {
  entry: S3Object;
  /** What the item acts on: the selection when the entry is in it, else the entry alone. */
  targets: S3Object[];
  caps: ProviderCapabilities;
  actions: BrowserActions;
  setDialog: (state: DialogState) => void;
  preview: (entry: S3Object) => void;
}

interface EntryMenuItem {
  action: string;
  /** A key of the "s3" namespace. */
  label: string;
  icon: LucideIcon;
  /** Whether the store can do it; always when absent. */
  when?: (caps: ProviderCapabilities) => boolean;
  run: (context: EntryMenuContext) => void;
}

export interface ShownMenuItem {
  action: string;
  label: string;
  icon: LucideIcon;
  run: () => void;
}

const rename = ({ entry, setDialog }: EntryMenuContext) => setDialog({ kind: 'rename', entry });
const download = ({ targets, actions }: EntryMenuContext) => void actions.download(targets);
const preview = ({ entry, preview: show }: EntryMenuContext) => show(entry);
const properties = ({ entry, setDialog }: EntryMenuContext) => setDialog({ kind: 'metadata', entry });
const share = ({ entry, actions }: EntryMenuContext) => actions.share([entry]);
const tags = ({ entry, setDialog }: EntryMenuContext) => setDialog({ kind: 'tags', entry });
const copy = ({ targets, actions }: EntryMenuContext) => actions.toClipboard('copy', targets);
const cut = ({ targets, actions }: EntryMenuContext) => actions.toClipboard('cut', targets);
const permissions = ({ entry, setDialog }: EntryMenuContext) => setDialog({ kind: 'permissions', entry });
const remove = ({ targets, actions }: EntryMenuContext) => void actions.remove(targets);

const item = (
  action: string,
  label: string,
  icon: LucideIcon,
  run: EntryMenuItem['run'],
  when?: EntryMenuItem['when'],
): EntryMenuItem => ({ action, label, icon, run, ...(when ? { when } : {}) });

/** A bucket, as the root lists it. */
export const bucketMenu: EntryMenuItem[] = [
  item('permissions', 'permissions.title', Shield, permissions, (caps) => caps.bucketAcl || caps.bucketPolicy),
  item('delete', 'delete.title', Trash2, remove, (caps) => caps.deleteBucket),
];

// Renaming is a copy and a delete, so it needs both.
export const folderMenu: EntryMenuItem[] = [
  item('rename', 'rename.title', Pencil, rename, (caps) => caps.copyObject && caps.deleteFolder),
  item('copy', 'copy.title', Copy, copy, (caps) => caps.copyObject),
  item('cut', 'cut.title', Scissors, cut, (caps) => caps.moveObject),
  item('delete', 'delete.title', Trash2, remove, (caps) => caps.deleteFolder),
];

export const objectMenu: EntryMenuItem[] = [
  item('rename', 'rename.title', Pencil, rename, (caps) => caps.copyObject && caps.deleteObject),
  item('download', 'download.title', Download, download, (caps) => caps.downloadObject),
  item('preview', 'preview.title', Eye, preview),
  item('properties', 'metadata.title', Info, properties),
  item('share', 'presigned_url.generate', Link, share, (caps) => caps.presignedUrl),
  item('tags', 'tags_mgmt.title', Tag, tags, (caps) => caps.tagging),
  item('copy', 'copy.title', Copy, copy, (caps) => caps.copyObject),
  item('cut', 'cut.title', Scissors, cut, (caps) => caps.moveObject),
  item('permissions', 'permissions.title', Shield, permissions, (caps) => caps.objectAcl),
  item('delete', 'delete.title', Trash2, remove, (caps) => caps.deleteObject),
];

/** The items the entry's menu shows, in the page's language. */
export function entryMenu(atRoot: boolean, context: EntryMenuContext, t: (key: string) => string): ShownMenuItem[] {
  const table = atRoot ? bucketMenu : context.entry.isDirectory ? folderMenu : objectMenu;
  return table
    .filter((entry) => !entry.when || entry.when(context.caps))
    .map((entry) => ({
      action: entry.action,
      label: t(`s3:${entry.label}`),
      icon: entry.icon,
      run: () => entry.run(context),
    }));
}
