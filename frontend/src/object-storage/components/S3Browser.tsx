// The content of an object-storage tab: a file manager over one connection. At the root it lists
// the buckets as folders, inside a bucket the folders and files of the current prefix page by page.
import { useCallback, useMemo, useState, type MouseEvent, type ReactElement } from 'react';

import { useEscapeToClose } from '@components';
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';

import { getProviderCapabilities, type S3Object } from '../api/s3Service';
import {
  dropPreviewTemp,
  useBucketRequest,
  useFileDrop,
  useNextPage,
  usePreviewTemp,
  useRefreshKey,
  useSelection,
  useSortedEntries,
  type Selection,
} from '../hooks/useBrowserState';
import { useBucketListing } from '../hooks/useBucketListing';
import { useS3Actions, type Clipboard, type DialogState } from '../hooks/useS3Actions';
import { useUploads } from '../hooks/useUploads';
import { isPreviewable } from '../utils/files';
import { S3Dialogs } from './dialogs/S3Dialogs';
import { entryMenu, type EntryMenuContext } from './entryMenus';
import { Breadcrumbs, EntryContextMenu, ListArea, StatusBar, UploadProgress } from './S3BrowserParts';
import type { SortOrder } from './S3Table';
import { S3Toolbar, type ViewMode } from './S3Toolbar';

export interface S3BrowserProps {
  connectionId: string;
  connectionName?: string;
  defaultBucket?: string;
}

/** What the store of the connection can do. */
function useCapabilities(connectionId: string) {
  const provider = useConnectionStore(
    (state) => state.connections.find((entry) => entry.id === connectionId)?.driverConfig?.s3?.provider,
  );
  return useMemo(() => getProviderCapabilities(provider), [provider]);
}

/** Where the browser is and how it shows it: the bucket and prefix, the view, hidden names, search. */
function usePlace(defaultBucket: string | undefined) {
  const [bucket, setBucket] = useState(defaultBucket ?? '');
  const [path, setPath] = useState('');
  const [search, setSearch] = useState('');
  const [viewMode, setViewMode] = useState<ViewMode>('list');
  // Names beginning with "." (".env", but also "." and ".." as key segments) stay out of view
  // until the user asks for them.
  const [showHidden, setShowHidden] = useState(false);
  const [sortBy, setSortBy] = useState<SortOrder>({ field: 'name', order: 'asc' });
  const view = {
    viewMode,
    setViewMode,
    showHidden,
    toggleHidden: () => setShowHidden((shown) => !shown),
    search,
    setSearch,
  };
  return { bucket, setBucket, path, setPath, sortBy, setSortBy, view, where: { bucket, path, search, showHidden } };
}

/** Going to another bucket or prefix starts its listing and selection afresh. */
function navigator(
  place: ReturnType<typeof usePlace>,
  listing: ReturnType<typeof useBucketListing>,
  selection: Selection,
) {
  return (nextBucket: string, nextPath: string) => {
    listing.setEntries([]);
    selection.clear();
    listing.setToken(undefined);
    listing.setHasMore(false);
    listing.setLoading(true);
    place.setBucket(nextBucket);
    place.setPath(nextPath);
  };
}

/** The right-click menu of an entry: it acts on the selection when the entry is in it. */
function useEntryMenu(
  context: Omit<EntryMenuContext, 'entry' | 'targets'> & {
    atRoot: boolean;
    selection: Selection;
    t: (key: string) => string;
  },
) {
  const { atRoot, selection, t } = context;
  const [menu, setMenu] = useState<{ x: number; y: number; entry: S3Object } | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  useEscapeToClose(menu !== null, closeMenu);
  const menuItems = (entry: S3Object) => {
    const targets = selection.selected.has(entry.key) ? selection.selectedEntries : [entry];
    return entryMenu(atRoot, { ...context, entry, targets }, t);
  };
  const openMenu = (event: MouseEvent, entry: S3Object, index: number) => {
    event.preventDefault();
    if (!selection.selected.has(entry.key)) {
      selection.setSelected(new Set([entry.key]));
      if (index >= 0) selection.setAnchor(index);
    }
    if (menuItems(entry).length > 0) setMenu({ x: event.clientX, y: event.clientY, entry });
  };
  return { menu, closeMenu, menuItems, openMenu };
}

export function S3Browser({ connectionId, connectionName = 'S3', defaultBucket }: S3BrowserProps): ReactElement {
  const { t } = useTranslation('s3');
  const caps = useCapabilities(connectionId);
  const place = usePlace(defaultBucket);
  const { bucket, path, sortBy } = place;
  const [clipboard, setClipboard] = useState<Clipboard | null>(null);
  const [dialog, setDialog] = useState<DialogState>({ kind: 'none' });
  const atRoot = bucket === '';
  const previewTemp = usePreviewTemp(connectionId);
  const listing = useBucketListing({ connectionId, caps, t, ...place.where });
  const { entries, setEntries, loading, loadError, hasMore, reload } = listing;
  const { upload, uploadFiles, cancelUpload, chooser } = useUploads({ connectionId, bucket, path, t, reload });
  const onScreen = useRefreshKey(reload);
  const { scroller, sentinel } = useNextPage(listing, place.view.viewMode);
  const shown = useSortedEntries(entries, sortBy, atRoot);
  const selection = useSelection(shown);
  const { setSelected, selectedEntries } = selection;
  const drop = useFileDrop(bucket, uploadFiles);
  useBucketRequest(connectionId, defaultBucket ?? '', setDialog);

  const navigate = navigator(place, listing, selection);
  // A file the page cannot show is downloaded instead; an earlier preview's video file goes.
  const preview = (entry: S3Object) => {
    if (!isPreviewable(entry)) {
      void actions.download([entry]);
      return;
    }
    dropPreviewTemp(previewTemp);
    setDialog({ kind: 'preview', entry });
  };
  const open = (entry: S3Object) => {
    if (!entry.isDirectory) preview(entry);
    else if (atRoot) navigate(entry.name, '');
    else navigate(bucket, entry.key);
  };
  const ops = {
    ...{ connectionId, bucket, path, caps, entries: shown, listing: entries, previewTemp, preview, reload, t },
    ...{ setDialog, clipboard, setClipboard, setSelected, setEntries },
  };
  const actions = useS3Actions(ops);
  const menus = useEntryMenu({ atRoot, selection, caps, actions, setDialog, preview, t });

  return (
    <div ref={onScreen} className="s3-browser" data-testid="s3-browser" onClick={menus.closeMenu} {...drop.handlers}>
      <S3Toolbar
        {...{ bucket, caps, selectedEntries, clipboard, actions, setDialog, reload, chooser, uploadFiles }}
        view={place.view}
      />
      <Breadcrumbs connectionName={connectionName} bucket={bucket} path={path} navigate={navigate} />
      {upload ? <UploadProgress upload={upload} onCancel={cancelUpload} /> : null}
      <ListArea
        {...{ connectionId, bucket, shown, selection, loading, loadError, hasMore, scroller, sentinel, reload }}
        showAcl={atRoot ? caps.bucketAcl || caps.bucketPolicy : caps.objectAcl}
        viewMode={place.view.viewMode}
        sortBy={sortBy}
        onSort={place.setSortBy}
        dragging={drop.dragging}
        onOpen={open}
        onMenu={menus.openMenu}
        onProperties={(entry) => setDialog({ kind: 'metadata', entry })}
        closeMenu={menus.closeMenu}
      />
      <StatusBar
        connectionName={connectionName}
        count={shown.length}
        failed={Boolean(loadError)}
        selectedEntries={selectedEntries}
      />
      {menus.menu ? (
        <EntryContextMenu {...menus.menu} items={menus.menuItems(menus.menu.entry)} close={menus.closeMenu} />
      ) : null}
      <S3Dialogs dialog={dialog} ops={ops} actions={actions} existingNames={shown.map((entry) => entry.name)} />
    </div>
  );
}
