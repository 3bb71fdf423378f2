// The tree's menus and what their entries do: one table per node kind, looked up by the node.
import type { ConnectionConfig } from '@connections';

import { nodeConnectionId, nodeDatabase, normalizeNodeType, type ExplorerNode } from '../utils/treeModel';
import { connectionTable } from './connection';
import { deviceTable } from './device';
import { fallbackTable } from './fallback';
import { fieldGroupTable, fieldTable } from './field';
import { influxBucketTable } from './influxBucket';
import { influxDatabaseTable } from './influxDatabase';
import { measurementTable } from './measurement';
import { organizationTable } from './organization';
import { retentionPolicyTable } from './retentionPolicy';
import { storageBucketTable } from './storageBucket';
import { storageGroupTable } from './storageGroup';
import { tagGroupTable, tagTable } from './tag';
import { templateTable } from './template';
import { timeseriesTable } from './timeseries';
import type { Action, ActionContext, ActionEntry, ActionHost, MenuContext, NodeKindTable } from './types';

export type { ActionHost, Dialogs, MenuContext, PanelDialog } from './types';
export { isInfluxV2orV3 } from './shared';

// The first table that takes the node is its own; a 2.x connection's databases are buckets, so the
// bucket table comes before the database one, and the fallback takes the rest.
const TABLES: NodeKindTable[] = [
  connectionTable,
  influxBucketTable,
  influxDatabaseTable,
  storageGroupTable,
  measurementTable,
  fieldTable,
  tagTable,
  fieldGroupTable,
  tagGroupTable,
  retentionPolicyTable,
  deviceTable,
  timeseriesTable,
  templateTable,
  organizationTable,
  storageBucketTable,
  fallbackTable,
];

export function tableFor(node: ExplorerNode, version?: string): NodeKindTable {
  const type = normalizeNodeType(node.nodeType);
  return TABLES.find((table) => table.matches(type, node, version)) ?? fallbackTable;
}

export interface MenuItem {
  id: string;
  label: string;
  icon?: ActionEntry['icon'];
  hint?: string;
  destructive?: boolean;
  disabled?: boolean;
  /** Why a disabled item is disabled (a translation key of the "menu" namespace). */
  reason?: string;
  /** Items of a submenu, drawn under this item's label. */
  submenu?: MenuItem[];
}

export interface MenuGroup {
  heading?: string;
  items: MenuItem[];
}

const k = (key: string) => `context_menu.${key}`;

function menuItem(entry: ActionEntry, context: MenuContext): MenuItem {
  const reason = entry.disabledBy?.(context);
  return {
    id: entry.id,
    label: k(entry.label),
    icon: entry.icon,
    ...(entry.hint ? { hint: entry.hint } : {}),
    ...(entry.destructive ? { destructive: true } : {}),
    ...(reason ? { disabled: true, reason: k(reason) } : {}),
    ...(entry.submenu ? { submenu: entry.submenu.map((child) => menuItem(child, context)) } : {}),
  };
}

//! The groups of the menu for a node (labels as translation keys of the "menu" namespace).
export function buildMenu(node: ExplorerNode, context: MenuContext): MenuGroup[] {
  return tableFor(node, context.version).groups.flatMap((group) => {
    if (group.when && !group.when(context, node)) return [];
    const items = group.entries
      .filter((entry) => !entry.when || entry.when(context, node))
      .map((entry) => menuItem(entry, context));
    return items.length ? [{ ...(group.heading ? { heading: k(group.heading) } : {}), items }] : [];
  });
}

/** The action of the node's entry `id`, whatever the entry's condition; undefined when its kind has none. */
export function findAction(node: ExplorerNode, version: string | undefined, id: string): Action | undefined {
  const entries = tableFor(node, version).groups.flatMap((group) =>
    group.entries.flatMap((entry) => [entry, ...(entry.submenu ?? [])]),
  );
  return entries.find((entry) => entry.id === id && entry.run)?.run;
}

export function actionContext(
  action: string,
  node: ExplorerNode,
  record: ConnectionConfig | undefined,
  host: ActionHost,
): ActionContext {
  const meta = node.metadata;
  const devicePath = meta.device_path ?? node.name;
  return {
    action,
    node,
    connectionId: nodeConnectionId(node),
    record,
    iotdb: (record?.dbType ?? node.dbType ?? '').toLowerCase() === 'iotdb',
    host,
    names: {
      database: nodeDatabase(node),
      table: meta.measurement ?? node.name,
      devicePath,
      deviceGroup: meta.storage_group ?? devicePath.split('.').slice(0, 2).join('.'),
      seriesPath: meta.timeseries_path ?? node.name,
      templateName: node.name,
      organization: meta.organization ?? record?.v2Config?.organization ?? '',
    },
  };
}
