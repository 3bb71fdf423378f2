// The items of a tree row's right-click menu; they depend on the node's type and state. The menu
// itself is TreeMenu.tsx, which loads this module when the pointer first comes over the tree.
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
  Star,
  Table2,
  Timer,
  Trash2,
  Unlink,
  Upload,
  Unplug,
  AlertTriangle,
  Loader2,
  X,
} from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';

import {
  Button,
  ContextMenuItem,
  ContextMenuLabel,
  ContextMenuSeparator,
  ContextMenuShortcut,
  ContextMenuSub,
  ContextMenuSubContent,
  ContextMenuSubTrigger,
} from '@components';
import { useTranslation } from '@i18n';

import { normalizeNodeType, type ExplorerNode } from '../utils/treeModel';
import type { PendingConfirm } from '../utils/inlineConfirm';

export interface MenuItem {
  id: string;
  label: string;
  icon?: ReactNode;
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

export interface MenuContext {
  connected: boolean;
  opened: boolean;
  /** Whether the node is among the favourites. */
  favorite?: boolean;
  /** The InfluxDB generation of the node's connection ("1.x", "2.x", "3.x"), when known. */
  version?: string;
}

//! InfluxDB 2.x and 3.x have no databases to create: their back end refuses it.
export function isInfluxV2orV3(node: ExplorerNode, version?: string): boolean {
  const v = String(version ?? node.metadata.version ?? '');
  const kind = String(node.dbType || node.metadata.dbType || '').toLowerCase();
  return kind === 'influxdb2' || kind === 'influxdb3' || v === '2.x' || v === '3.x';
}

function isInflux2(node: ExplorerNode, version?: string): boolean {
  const kind = String(node.dbType || node.metadata.dbType || '').toLowerCase();
  return kind === 'influxdb2' || String(version ?? node.metadata.version ?? '') === '2.x';
}

// Linux and Windows show Ctrl; only a Mac shows the command key.
const MOD = typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform) ? '⌘' : 'Ctrl+';

const icons = {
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
};

//! The groups of the menu for a node (labels as translation keys of the "menu" namespace).
export function buildMenu(node: ExplorerNode, context: MenuContext): MenuGroup[] {
  const type = normalizeNodeType(node.nodeType);
  const k = (key: string) => `context_menu.${key}`;
  const item = (id: string, label: string, icon: ReactNode, extra: Partial<MenuItem> = {}): MenuItem => ({
    id,
    label: k(label),
    icon,
    ...extra,
  });
  const favourite = (): MenuItem =>
    context.favorite
      ? item('remove_favorite', 'remove_favorite', icons.star)
      : item('add_favorite', 'add_favorite', icons.star);
  if (type === 'connection') {
    const iotdb = String(node.dbType || node.metadata.dbType || '').toLowerCase() === 'iotdb';
    const objectStorage = node.dbType === 'object-storage';
    const groups: MenuGroup[] = [
      {
        heading: k('connection_operations'),
        items: [
          item('test_connection', 'test_connection', icons.link),
          item('refresh_connection', 'refresh_connection', icons.refresh, {
            hint: `${MOD}R`,
            ...(context.connected ? {} : { disabled: true, reason: k('reason_connect_first') }),
          }),
        ],
      },
    ];
    if (isInflux2(node, context.version)) {
      groups.push({
        heading: k('manage_buckets'),
        items: [
          item(
            'create_bucket',
            'create_bucket',
            icons.plus,
            context.connected ? {} : { disabled: true, reason: k('reason_connect_first') },
          ),
        ],
      });
    } else if (!isInfluxV2orV3(node, context.version) && !objectStorage) {
      const offline = context.connected ? {} : { disabled: true, reason: k('reason_connect_first') };
      groups.push({
        heading: k('database_management'),
        items: [
          item('create_database', iotdb ? 'create_storage_group' : 'create_database', icons.database, offline),
          ...(iotdb ? [item('manage_templates', 'manage_templates', icons.open, offline)] : []),
        ],
      });
    }
    groups.push({
      heading: k('connection_management'),
      items: [
        item('connection_info', 'connection_info', icons.info),
        item('connection_properties', 'connection_properties', icons.edit),
        item('copy_connection_name', 'copy_connection_name', icons.copy),
        favourite(),
      ],
    });
    groups.push({
      items: [
        context.connected
          ? { id: 'disconnect', label: k('disconnect'), icon: <Unplug className="h-4 w-4" /> }
          : { id: 'connect', label: k('connect'), icon: <Plug className="h-4 w-4" /> },
        item('delete_connection', 'delete_connection', icons.trash, {
          destructive: true,
          ...(context.connected ? { disabled: true, reason: k('reason_disconnect_first') } : {}),
        }),
      ],
    });
    return groups;
  }
  // The databases of a 2.x connection are its buckets.
  const bucketLike =
    type === 'bucket' ||
    type === 'system_bucket' ||
    ((type === 'database' || type === 'system_database') && isInflux2(node, context.version));
  if (bucketLike) {
    return [
      {
        heading: k('bucket_operations'),
        items: [
          context.opened
            ? item('close_bucket', 'close_bucket', icons.close)
            : item('open_bucket', 'open_bucket', icons.open),
          item('refresh_bucket', 'refresh_bucket', icons.refresh),
        ],
      },
      {
        heading: k('data_management'),
        items: [
          item('bucket_info', 'bucket_info', icons.info),
          item('update_bucket_retention', 'update_bucket_retention', icons.timer),
          item('export_metadata', 'export_metadata', icons.download),
        ],
      },
      { items: [item('copy_bucket_name', 'copy_bucket_name', icons.copy), favourite()] },
      { items: [item('delete_bucket', 'delete_bucket', icons.trash, { destructive: true })] },
    ];
  }
  if (type === 'database' || type === 'system_database' || type === 'database3x') {
    const influx1 = !isInfluxV2orV3(node, context.version) && type !== 'database3x';
    return [
      {
        heading: k('database_operations'),
        items: [
          context.opened
            ? item('close_database', 'close_database', icons.close)
            : item('open_database', 'open_database', icons.open),
          item('refresh_database', 'refresh_database', icons.refresh, { hint: `${MOD}R` }),
        ],
      },
      { heading: k('query_operations'), items: [item('show_tables', 'show_tables', icons.list)] },
      {
        heading: k('data_management'),
        items: [
          ...(influx1 ? [item('database_info', 'database_info', icons.info)] : []),
          ...(influx1 ? [item('manage_retention_policies', 'manage_retention_policies', icons.timer)] : []),
          item('export_metadata', 'export_metadata', icons.download),
        ],
      },
      {
        heading: k('copy_operations'),
        items: [
          item('copy_database_name', 'copy_database_name', icons.copy, { hint: `${MOD}C` }),
          item('copy_use_statement', 'copy_use_statement', icons.copy),
          favourite(),
        ],
      },
      ...(influx1 ? [{ items: [item('delete_database', 'delete_database', icons.trash, { destructive: true })] }] : []),
    ];
  }
  if (type === 'storage_group') {
    return [
      {
        heading: k('storage_group_operations'),
        items: [
          context.opened
            ? item('close_database', 'close_storage_group', icons.close)
            : item('open_database', 'open_storage_group', icons.open),
          item('refresh_database', 'refresh_storage_group', icons.refresh),
        ],
      },
      {
        heading: k('device_management'),
        items: [item('create_device', 'create_device', icons.plus), item('show_devices', 'show_devices', icons.list)],
      },
      {
        heading: k('data_management'),
        items: [
          item('database_info', 'storage_group_info', icons.info),
          item('export_metadata', 'export_metadata', icons.download),
        ],
      },
      { items: [item('copy_database_name', 'copy_storage_group_name', icons.copy), favourite()] },
      { items: [item('delete_database', 'delete_storage_group', icons.trash, { destructive: true })] },
    ];
  }
  if (type === 'measurement' || type === 'table') {
    return [
      {
        heading: k('table_operations'),
        items: [
          item('view_table_data', 'view_table_data', icons.table),
          item('query_table', 'query_table', icons.search),
          item('query_builder', 'query_builder', icons.code),
          item('refresh_table', 'refresh_table', icons.refresh),
        ],
      },
      {
        heading: k('query_generation'),
        items: [
          item('sample_queries', 'sample_queries', icons.code, {
            submenu: [
              item('generate_select_query', 'generate_select_all', icons.code),
              item('generate_count_query', 'generate_count', icons.code),
              item('generate_recent_query', 'generate_recent', icons.code),
              item('generate_aggregate_query', 'generate_aggregate', icons.code),
            ],
          }),
        ],
      },
      {
        heading: k('data_analysis'),
        items: [
          item('table_statistics', 'table_statistics', icons.chart),
          item('data_preview', 'data_preview', icons.table),
        ],
      },
      {
        heading: k('table_management'),
        items: [item('table_info', 'table_info', icons.info), item('table_designer', 'table_designer', icons.edit)],
      },
      {
        heading: k('data_operations'),
        items: [
          item('export_table_data', 'export_table_data', icons.download),
          item('import_table_data', 'import_table_data', icons.upload),
        ],
      },
      {
        heading: k('copy_operations'),
        items: [
          item('copy_table_name', 'copy_table_name', icons.copy, { hint: `${MOD}C` }),
          item('copy_select_statement', 'copy_select_statement', icons.copy),
          favourite(),
        ],
      },
      { items: [item('delete_table', 'delete_table', icons.trash, { destructive: true })] },
    ];
  }
  if (type === 'field')
    return [
      { heading: k('field_operations'), items: [item('query_field', 'query_field_data', icons.search)] },
      {
        heading: k('aggregate_operations'),
        items: [
          item('aggregate_operations', 'aggregate_operations', icons.chart, {
            submenu: [
              item('field_max', 'maximum', icons.chart),
              item('field_min', 'minimum', icons.chart),
              item('field_avg', 'average', icons.chart),
              item('field_sum', 'sum', icons.chart),
              item('field_count', 'count', icons.chart),
            ],
          }),
        ],
      },
      {
        heading: k('copy_operations'),
        items: [item('copy_field_name', 'copy_field_name_value', icons.copy, { hint: `${MOD}C` }), favourite()],
      },
    ];
  if (type === 'tag')
    return [
      {
        heading: k('tag_operations'),
        items: [item('query_tag', 'query_data', icons.search), item('tag_values', 'show_tag_values', icons.list)],
      },
      { heading: k('query_generation'), items: [item('generate_filter_query', 'generate_filter_query', icons.code)] },
      {
        heading: k('copy_operations'),
        items: [item('copy_tag_name', 'copy_tag_name', icons.copy, { hint: `${MOD}C` }), favourite()],
      },
    ];
  if (type === 'field_group')
    return [
      {
        heading: k('field_group_operations'),
        items: [
          item('refresh_fields', 'refresh', icons.refresh),
          item('show_all_fields', 'show_all_fields', icons.list),
        ],
      },
    ];
  if (type === 'tag_group')
    return [
      {
        heading: k('tag_group_operations'),
        items: [item('refresh_tags', 'refresh', icons.refresh), item('show_all_tags', 'show_all_tags', icons.list)],
      },
    ];
  if (type === 'retention_policy') {
    const groups: MenuGroup[] = [
      {
        heading: k('retention_policy_operations'),
        items: [
          item('view_retention_policy', 'view_retention_policy', icons.info),
          item('edit_retention_policy', 'edit_retention_policy', icons.edit),
        ],
      },
      { items: [item('copy_policy_name', 'copy_policy_name', icons.copy)] },
    ];
    if (node.metadata.default !== true)
      groups.push({
        items: [item('delete_retention_policy', 'delete_retention_policy', icons.trash, { destructive: true })],
      });
    return groups;
  }
  if (type === 'device') {
    return [
      {
        heading: k('device_operations'),
        items: [
          item('view_device_data', 'query_device_data', icons.table),
          item('query_builder', 'query_builder', icons.code),
          item('refresh_device', 'refresh', icons.refresh),
        ],
      },
      {
        heading: k('timeseries_operations'),
        items: [
          item('create_timeseries', 'create_timeseries', icons.plus),
          item('show_timeseries', 'show_timeseries', icons.list),
        ],
      },
      { heading: k('data_operations'), items: [item('import_table_data', 'import_table_data', icons.upload)] },
      {
        heading: k('device_management'),
        items: [
          item('device_info', 'device_info', icons.info),
          item('mount_template_to_device', 'apply_template', icons.link),
          item('copy_device_name', 'copy_device_name', icons.copy),
          favourite(),
        ],
      },
      { items: [item('delete_device', 'delete_device', icons.trash, { destructive: true })] },
    ];
  }
  if (type === 'timeseries' || type === 'aligned_timeseries') {
    return [
      {
        heading: k('timeseries_operations'),
        items: [
          item('query_timeseries', 'query_timeseries', icons.search),
          item('timeseries_info', 'timeseries_info', icons.info),
        ],
      },
      { heading: k('data_analysis'), items: [item('timeseries_stats', 'table_statistics', icons.chart)] },
      { items: [item('copy_timeseries_name', 'copy_timeseries_name', icons.copy)] },
      { items: [item('delete_timeseries', 'delete_timeseries', icons.trash, { destructive: true })] },
    ];
  }
  // A template item of the templates container; the container itself gets the default menu.
  if ((type === 'template' || type === 'schema_template') && node.metadata.is_container !== true) {
    return [
      {
        heading: k('template_operations'),
        items: [
          item('view_template', 'view_template', icons.info),
          item('edit_template', 'edit_template', icons.edit),
          item('refresh_template', 'refresh', icons.refresh),
        ],
      },
      {
        heading: k('template_operations'),
        items: [
          item('mount_template', 'apply_template', icons.link),
          item('unmount_template', 'unmount_template', icons.unlink),
        ],
      },
      { items: [item('copy_template_name', 'copy_template_name', icons.copy)] },
      { items: [item('delete_template', 'delete_template', icons.trash, { destructive: true })] },
    ];
  }
  if (type === 'organization') {
    return [
      {
        heading: k('organization_operations'),
        items: [
          context.opened
            ? item('close_organization', 'close_organization', icons.close)
            : item('open_organization', 'open_organization', icons.open),
          item('refresh_organization', 'refresh', icons.refresh),
          item('organization_info', 'organization_info', icons.info),
        ],
      },
      { heading: k('manage_buckets'), items: [item('create_bucket', 'create_bucket', icons.plus)] },
      { items: [item('copy_organization_name', 'copy_organization_name', icons.copy)] },
    ];
  }
  const items = [item('refresh', 'refresh', icons.refresh), item('copy_name', 'copy_name', icons.copy)];
  // IoTDB's management containers list their items in a sheet; the templates one manages them.
  if (node.metadata.is_container === true && node.metadata.node_category !== 'data_container')
    items.push(item('management_details', 'management_details', icons.list));
  if (type === 'schema_template' && node.metadata.is_container === true)
    items.push(item('manage_templates', 'manage_templates', icons.open));
  return [{ heading: k('connection_operations'), items }];
}

function MenuEntry({
  item,
  t,
  onSelect,
}: {
  item: MenuItem;
  t: (key: string) => string;
  onSelect: (id: string) => void;
}) {
  if (item.submenu) {
    return (
      <ContextMenuSub>
        <ContextMenuSubTrigger data-action={item.id} data-submenu={item.submenu.map((entry) => entry.id).join(' ')}>
          <span className="mr-2">{item.icon}</span>
          {t(item.label)}
        </ContextMenuSubTrigger>
        <ContextMenuSubContent className="w-52">
          {item.submenu.map((entry) => (
            <MenuEntry key={entry.id} item={entry} t={t} onSelect={onSelect} />
          ))}
        </ContextMenuSubContent>
      </ContextMenuSub>
    );
  }
  return (
    <ContextMenuItem
      data-action={item.id}
      disabled={item.disabled}
      title={item.disabled && item.reason ? t(item.reason) : undefined}
      className={item.destructive ? 'text-destructive focus:text-destructive' : undefined}
      onSelect={() => onSelect(item.id)}
    >
      <span className="mr-2">{item.icon}</span>
      <span className="flex flex-col">
        {t(item.label)}
        {item.disabled && item.reason && (
          <span className="text-[11px] text-muted-foreground" data-testid="menu-item-reason">
            {t(item.reason)}
          </span>
        )}
      </span>
      {item.hint && <ContextMenuShortcut>{item.hint}</ContextMenuShortcut>}
    </ContextMenuItem>
  );
}

export { confirmPlacement } from '../utils/inlineConfirm';

export function InlineConfirm({
  pending,
  onAction,
  onClose,
}: {
  pending: PendingConfirm;
  onAction: (action: string, node: ExplorerNode) => void | Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation('menu');
  const [busy, setBusy] = useState(false);
  const panel = useRef<HTMLDivElement>(null);
  // Armed a little later, so that the press that chose the item does not close the panel.
  useEffect(() => {
    const onPress = (event: globalThis.MouseEvent) => {
      if (!panel.current?.contains(event.target as Node)) onClose();
    };
    const timer = setTimeout(() => window.addEventListener('mousedown', onPress, true), 100);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('mousedown', onPress, true);
    };
  }, [onClose]);
  const destructive = pending.action === 'delete_connection';
  const message =
    pending.action === 'disconnect'
      ? 'menu:dialog.confirm_disconnect'
      : destructive
        ? 'menu:dialog.confirm_delete_connection'
        : 'menu:dialog.confirm_operation_question';
  return (
    <div
      ref={panel}
      role="alertdialog"
      aria-labelledby="inline-confirm-title"
      data-testid="inline-confirm"
      className="fixed z-50 w-72 rounded-md border bg-popover p-3 text-popover-foreground shadow-lg"
      style={{ left: pending.left, top: pending.top }}
    >
      <div className="flex items-start gap-2">
        <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0 text-orange-500" />
        <div className="space-y-1">
          <div id="inline-confirm-title" className="text-sm font-medium">
            {t('menu:dialog.confirm_operation')}
          </div>
          <p className="text-xs text-muted-foreground">{t(message)}</p>
        </div>
      </div>
      <div className="mt-3 flex justify-end gap-2">
        <Button size="sm" variant="outline" onClick={onClose} disabled={busy}>
          {t('common:cancel')}
        </Button>
        <Button
          size="sm"
          variant={destructive ? 'destructive' : 'default'}
          disabled={busy}
          data-testid="inline-confirm-ok"
          onClick={async () => {
            setBusy(true);
            try {
              await onAction(pending.action, pending.node);
            } finally {
              onClose();
            }
          }}
        >
          {busy && <Loader2 className="h-3.5 w-3.5 animate-spin" />}
          {busy ? t('menu:dialog.processing') : t('common:ok')}
        </Button>
      </div>
    </div>
  );
}

/** The menu's items for `node`; the explorer's own module loads this one on first use. */
export function TreeMenuItems({
  node,
  context,
  onChoose,
}: {
  node: ExplorerNode;
  context: MenuContext;
  onChoose: (id: string) => void;
}) {
  const { t } = useTranslation('menu');
  return (
    <>
      {buildMenu(node, context).map((group, index) => (
        <div key={`${group.heading ?? 'group'}-${index}`}>
          {index > 0 && <ContextMenuSeparator />}
          {group.heading && (
            <ContextMenuLabel className="text-xs text-muted-foreground">{t(group.heading)}</ContextMenuLabel>
          )}
          {group.items.map((item) => (
            <MenuEntry key={item.id} item={item} t={t} onSelect={onChoose} />
          ))}
        </div>
      ))}
    </>
  );
}
