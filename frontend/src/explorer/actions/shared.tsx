// Pieces the node kinds' tables share: icons, the entry builder, the conditions and the actions
// several kinds offer.
import {
  BarChart3,
  Copy,
  Database,
  Download,
  FileCode2,
  FolderOpen,
  Info,
  Link2,
  List,
  Pencil,
  Plug,
  Plus,
  RefreshCw,
  Search,
  Shield,
  Star,
  Table2,
  Timer,
  Trash2,
  Unlink,
  Unplug,
  Upload,
  X,
} from 'lucide-react';
import type { ReactNode } from 'react';

import { importKind, openTableExport, openTableImport } from '@data';
import { notify, useConnectionStore } from '@connections';
import { saveJsonFile } from '@core';
import { translate } from '@i18n';

import { SchemaApi } from '../api/schemaApi';
import { createFavoriteFromPath, useFavoritesStore } from '../state/useFavoritesStore';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { copyToClipboard } from '../utils/errors';
import { favoritePathOf } from '../utils/favoritePath';
import { activationKey, normalizeNodeType, type ExplorerNode } from '../utils/treeModel';
import type { Action, ActionContext, ActionEntry, ActionGroup, MenuContext } from './types';

// Linux and Windows show Ctrl; only a Mac shows the command key.
export const MOD = typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform) ? '⌘' : 'Ctrl+';

export const icons = {
  copy: <Copy className="h-4 w-4" />,
  refresh: <RefreshCw className="h-4 w-4" />,
  trash: <Trash2 className="h-4 w-4" />,
  info: <Info className="h-4 w-4" />,
  open: <FolderOpen className="h-4 w-4" />,
  close: <X className="h-4 w-4" />,
  table: <Table2 className="h-4 w-4" />,
  plus: <Plus className="h-4 w-4" />,
  edit: <Pencil className="h-4 w-4" />,
  timer: <Timer className="h-4 w-4" />,
  search: <Search className="h-4 w-4" />,
  chart: <BarChart3 className="h-4 w-4" />,
  code: <FileCode2 className="h-4 w-4" />,
  download: <Download className="h-4 w-4" />,
  list: <List className="h-4 w-4" />,
  link: <Link2 className="h-4 w-4" />,
  database: <Database className="h-4 w-4" />,
  star: <Star className="h-4 w-4" />,
  unlink: <Unlink className="h-4 w-4" />,
  upload: <Upload className="h-4 w-4" />,
  shield: <Shield className="h-4 w-4" />,
  plug: <Plug className="h-4 w-4" />,
  unplug: <Unplug className="h-4 w-4" />,
};

export function entry(
  id: string,
  label: string,
  icon: ReactNode,
  run: Action | undefined,
  extra: Partial<ActionEntry> = {},
): ActionEntry {
  return { id, label, icon, run, ...extra };
}

/** Texts of the explorer's own namespace. */
export const te = (key: string, options?: Record<string, unknown>) => translate(`databaseExplorer:${key}`, options);
/** Texts of the actions' notices. */
export const ta = (key: string, options?: Record<string, unknown>) => te(`actions.${key}`, options);

export const whenOpened = (context: MenuContext) => context.opened;
export const whenClosed = (context: MenuContext) => !context.opened;
export const connectFirst = (context: MenuContext) => (context.connected ? undefined : 'reason_connect_first');

//! InfluxDB 2.x and 3.x have no databases to create: their back end refuses it.
export function isInfluxV2orV3(node: ExplorerNode, version?: string): boolean {
  const v = version ?? node.metadata.version ?? '';
  const kind = node.dbType.toLowerCase();
  return kind === 'influxdb2' || kind === 'influxdb3' || v === '2.x' || v === '3.x';
}

export function isInflux2(node: ExplorerNode, version?: string): boolean {
  const kind = node.dbType.toLowerCase();
  return kind === 'influxdb2' || (version ?? node.metadata.version) === '2.x';
}

export const copyText = (text: string, success: string) => void copyToClipboard(text, success);

export const copyNodeName: Action = ({ node }) => copyText(node.name, ta('copied_name'));
export const copyDatabaseName: Action = ({ names }) => copyText(names.database, ta('copied_name'));

export const refreshHere: Action = ({ node, host }) => {
  host.refreshNode(node.id);
  notify.success(ta('refreshed', { name: node.name }));
};

const isBucket = (node: ExplorerNode) => {
  const type = normalizeNodeType(node.nodeType);
  return type === 'bucket' || type === 'system_bucket';
};

export const openDatabase: Action = ({ node, connectionId, names, host }) => {
  if (isBucket(node)) {
    useOpenedDatabasesStore.getState().openBucket(connectionId, names.organization, node.name);
    notify.success(te('notice.opened_bucket', { name: node.name }));
  } else host.activateNode(node);
};

export const closeDatabase: Action = ({ node, connectionId, names }) => {
  const bucket = isBucket(node);
  if (bucket) useOpenedDatabasesStore.getState().closeBucket(connectionId, names.organization, node.name);
  else {
    const key = activationKey(node);
    if (key) useOpenedDatabasesStore.getState().closeDatabase(connectionId, key);
  }
  notify.success(te(`notice.${bucket ? 'closed_bucket' : 'closed_database'}`, { name: node.name }));
};

export const exportMetadata: Action = async ({ connectionId, names, host }) => {
  host.setLoading(true);
  try {
    const metadata = await SchemaApi.exportMetadata(connectionId, names.database);
    const written = await saveJsonFile(metadata, { filename: `${names.database}_metadata_${Date.now()}.json` });
    if (written) notify.success(ta('metadata_exported', { path: written }));
  } finally {
    host.setLoading(false);
  }
};

export const openTable: Action = ({ node, host }) => host.openTable(node);

export const importTableData: Action = ({ node, connectionId, record, names, host }) => {
  // What was written may be a new measurement or timeseries: the tree is fetched again after it.
  const onSuccess = () => host.reloadTree();
  // A device imports into its storage group, named by its full path.
  openTableImport(
    normalizeNodeType(node.nodeType) === 'device'
      ? { connectionId, database: names.deviceGroup, table: names.devicePath, dbType: 'iotdb', onSuccess }
      : {
          connectionId,
          database: names.database,
          table: names.table,
          dbType: importKind(record?.dbType ?? node.dbType, record?.version),
          onSuccess,
        },
  );
};

export const exportTableData: Action = ({ node, connectionId, record, names }) => {
  openTableExport({
    connectionId,
    database: names.database,
    table: names.table,
    dbType: importKind(record?.dbType ?? node.dbType, record?.version),
  });
};

export const openQueryBuilder: Action = ({ node, connectionId, names, host }) => {
  const device = normalizeNodeType(node.nodeType) === 'device';
  const target = device
    ? { database: names.deviceGroup, table: names.devicePath }
    : { database: names.database, table: names.table };
  host.openDialog('queryBuilder', { connectionId, ...target });
};

const addFavorite: Action = ({ node, connectionId }) => {
  const created = createFavoriteFromPath(favoritePathOf(node), connectionId, useConnectionStore.getState().connections);
  if (!created) return;
  if (normalizeNodeType(node.nodeType) === 'tag') created.type = 'tag';
  if (useFavoritesStore.getState().addFavorite(created)) notify.success(ta('favorite_added', { name: node.name }));
  else notify.warning(ta('favorite_exists', { name: node.name }));
};

const removeFavorite: Action = ({ node }) => {
  const found = useFavoritesStore.getState().getFavorite(favoritePathOf(node));
  if (found) useFavoritesStore.getState().removeFavorite(found.id);
  notify.success(ta('favorite_removed', { name: node.name }));
};

/** The favourite entry: adds the node, or removes it when it is one. */
export const favouriteEntries: ActionEntry[] = [
  entry('remove_favorite', 'remove_favorite', icons.star, removeFavorite, { when: (context) => !!context.favorite }),
  entry('add_favorite', 'add_favorite', icons.star, addFavorite, { when: (context) => !context.favorite }),
];

export type { ActionContext };

/**
 * A database-like node's close, open and refresh entries: the same actions for a database, a
 * bucket and a storage group, the ids naming `noun` (`close_database`), the labels `shown`.
 */
export function openingGroup(
  heading: string,
  noun: string,
  shown = noun,
  refresh: Partial<ActionEntry> = {},
): ActionGroup {
  return {
    heading,
    entries: [
      entry(`close_${noun}`, `close_${shown}`, icons.close, closeDatabase, { when: whenOpened }),
      entry(`open_${noun}`, `open_${shown}`, icons.open, openDatabase, { when: whenClosed }),
      entry(`refresh_${noun}`, `refresh_${shown}`, icons.refresh, refreshHere, refresh),
    ],
  };
}
