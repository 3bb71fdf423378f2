// The right-click menu of a tree row; the items depend on the node's type and state. Choosing
// one hands its action id and the node to the explorer.
import {
  Copy,
  Database,
  FolderOpen,
  Info,
  Link2,
  Pencil,
  Plug,
  Plus,
  RefreshCw,
  Table2,
  Timer,
  Trash2,
  Unplug,
  X,
} from 'lucide-react';
import { useState, type MouseEvent, type ReactNode } from 'react';

import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuLabel,
  ContextMenuSeparator,
  ContextMenuShortcut,
  ContextMenuTrigger,
} from '@components';
import { useTranslation } from '@i18n';

import { activationKey, nodeConnectionId, normalizeNodeType, type ExplorerNode } from '../utils/treeModel';

export interface MenuItem {
  id: string;
  label: string;
  icon?: ReactNode;
  hint?: string;
  destructive?: boolean;
  disabled?: boolean;
}

export interface MenuGroup {
  heading?: string;
  items: MenuItem[];
}

interface MenuContext {
  connected: boolean;
  opened: boolean;
}

//! InfluxDB 2.x and 3.x have no databases to create: their back end refuses it.
export function isInfluxV2orV3(node: ExplorerNode): boolean {
  const version = String(node.metadata.version ?? '');
  const kind = String(node.dbType || node.metadata.dbType || '').toLowerCase();
  return kind === 'influxdb2' || kind === 'influxdb3' || version === '2.x' || version === '3.x';
}

//! The groups of the menu for a node (labels as translation keys of the "menu" namespace).
export function buildMenu(node: ExplorerNode, context: MenuContext): MenuGroup[] {
  const type = normalizeNodeType(node.nodeType);
  const k = (key: string) => `context_menu.${key}`;
  if (type === 'connection') {
    const iotdb = String(node.dbType || node.metadata.dbType || '').toLowerCase() === 'iotdb';
    const groups: MenuGroup[] = [
      {
        heading: k('connection_operations'),
        items: [
          { id: 'test_connection', label: k('test_connection'), icon: <Link2 className="h-4 w-4" /> },
          {
            id: 'refresh_connection',
            label: k('refresh_connection'),
            icon: <RefreshCw className="h-4 w-4" />,
            hint: '⌘R',
          },
        ],
      },
    ];
    if (!isInfluxV2orV3(node) && node.dbType !== 'object-storage') {
      groups.push({
        heading: k('database_management'),
        items: [
          {
            id: 'create_database',
            label: k(iotdb ? 'create_storage_group' : 'create_database'),
            icon: <Database className="h-4 w-4" />,
          },
          ...(iotdb
            ? [
                {
                  id: 'manage_templates',
                  label: k('manage_templates'),
                  icon: <FolderOpen className="h-4 w-4" />,
                },
              ]
            : []),
        ],
      });
    }
    groups.push({
      heading: k('connection_management'),
      items: [
        { id: 'connection_info', label: k('connection_info'), icon: <Info className="h-4 w-4" /> },
        { id: 'connection_properties', label: k('connection_properties'), icon: <Pencil className="h-4 w-4" /> },
        { id: 'copy_connection_name', label: k('copy_connection_name'), icon: <Copy className="h-4 w-4" /> },
      ],
    });
    groups.push({
      items: [
        context.connected
          ? { id: 'disconnect', label: k('disconnect'), icon: <Unplug className="h-4 w-4" /> }
          : { id: 'connect', label: k('connect'), icon: <Plug className="h-4 w-4" /> },
        {
          id: 'delete_connection',
          label: k('delete_connection'),
          icon: <Trash2 className="h-4 w-4" />,
          destructive: true,
          disabled: context.connected,
        },
      ],
    });
    return groups;
  }
  const item = (id: string, label: string, icon: ReactNode, extra: Partial<MenuItem> = {}): MenuItem => ({
    id,
    label: k(label),
    icon,
    ...extra,
  });
  const copy = <Copy className="h-4 w-4" />;
  const refresh = <RefreshCw className="h-4 w-4" />;
  const trash = <Trash2 className="h-4 w-4" />;
  const info = <Info className="h-4 w-4" />;
  if (type === 'database' || type === 'system_database' || type === 'database3x') {
    const influx1 = !isInfluxV2orV3(node) && type !== 'database3x';
    return [
      {
        heading: k('database_operations'),
        items: [
          context.opened
            ? item('close_database', 'close_database', <X className="h-4 w-4" />)
            : item('open_database', 'open_database', <FolderOpen className="h-4 w-4" />),
          item('refresh_database', 'refresh_database', refresh, { hint: '⌘R' }),
        ],
      },
      ...(influx1
        ? [
            {
              heading: k('data_management'),
              items: [item('manage_retention_policies', 'manage_retention_policies', <Timer className="h-4 w-4" />)],
            },
          ]
        : []),
      {
        heading: k('copy_operations'),
        items: [
          item('copy_database_name', 'copy_database_name', copy, { hint: '⌘C' }),
          item('copy_use_statement', 'copy_use_statement', copy),
        ],
      },
      ...(influx1 ? [{ items: [item('delete_database', 'delete_database', trash, { destructive: true })] }] : []),
    ];
  }
  if (type === 'storage_group') {
    return [
      {
        heading: k('storage_group_operations'),
        items: [
          context.opened
            ? item('close_database', 'close_storage_group', <X className="h-4 w-4" />)
            : item('open_database', 'open_storage_group', <FolderOpen className="h-4 w-4" />),
          item('refresh_database', 'refresh_storage_group', refresh),
        ],
      },
      { items: [item('copy_database_name', 'copy_storage_group_name', copy)] },
      { items: [item('delete_database', 'delete_storage_group', trash, { destructive: true })] },
    ];
  }
  if (type === 'measurement' || type === 'table') {
    return [
      {
        heading: k('table_operations'),
        items: [
          item('view_table_data', 'view_table_data', <Table2 className="h-4 w-4" />),
          item('refresh_table', 'refresh_table', refresh),
        ],
      },
      { heading: k('table_management'), items: [item('table_info', 'table_info', info)] },
      {
        heading: k('copy_operations'),
        items: [
          item('copy_table_name', 'copy_table_name', copy, { hint: '⌘C' }),
          item('copy_select_statement', 'copy_select_statement', copy),
        ],
      },
      { items: [item('delete_table', 'delete_table', trash, { destructive: true })] },
    ];
  }
  if (type === 'field')
    return [
      {
        heading: k('copy_operations'),
        items: [item('copy_field_name', 'copy_field_name_value', copy, { hint: '⌘C' })],
      },
    ];
  if (type === 'tag')
    return [{ heading: k('copy_operations'), items: [item('copy_tag_name', 'copy_tag_name', copy, { hint: '⌘C' })] }];
  if (type === 'retention_policy') {
    const groups: MenuGroup[] = [
      {
        heading: k('retention_policy_operations'),
        items: [
          item('view_retention_policy', 'view_retention_policy', info),
          item('edit_retention_policy', 'edit_retention_policy', <Pencil className="h-4 w-4" />),
        ],
      },
      { items: [item('copy_policy_name', 'copy_policy_name', copy)] },
    ];
    if (node.metadata.default !== true)
      groups.push({
        items: [item('delete_retention_policy', 'delete_retention_policy', trash, { destructive: true })],
      });
    return groups;
  }
  if (type === 'device') {
    return [
      {
        heading: k('device_operations'),
        items: [
          item('view_device_data', 'query_device_data', <Table2 className="h-4 w-4" />),
          item('refresh_device', 'refresh', refresh),
        ],
      },
      {
        heading: k('timeseries_operations'),
        items: [item('create_timeseries', 'create_timeseries', <Plus className="h-4 w-4" />)],
      },
      { items: [item('copy_device_name', 'copy_device_name', copy)] },
    ];
  }
  if (type === 'timeseries' || type === 'aligned_timeseries') {
    return [
      { items: [item('copy_timeseries_name', 'copy_timeseries_name', copy)] },
      { items: [item('delete_timeseries', 'delete_timeseries', trash, { destructive: true })] },
    ];
  }
  if (type === 'template' || type === 'schema_template') {
    return [
      { items: [item('refresh_template', 'refresh', refresh), item('copy_template_name', 'copy_template_name', copy)] },
      { items: [item('delete_template', 'delete_template', trash, { destructive: true })] },
    ];
  }
  return [
    {
      heading: k('connection_operations'),
      items: [item('refresh', 'refresh', refresh), item('copy_name', 'copy_name', copy)],
    },
  ];
}

export interface TreeContextMenuProps {
  resolveNode: (id: string) => ExplorerNode | undefined;
  isConnected: (connectionId: string) => boolean;
  isDatabaseOpened: (connectionId: string, key: string) => boolean;
  onAction: (action: string, node: ExplorerNode) => void;
  children: ReactNode;
}

//! One menu for the whole tree: a right-click picks the row under the pointer. A menu per row
//! would cost every visible row a menu of its own on each scroll.
export function TreeContextMenu({
  resolveNode,
  isConnected,
  isDatabaseOpened,
  onAction,
  children,
}: TreeContextMenuProps) {
  const { t } = useTranslation('menu');
  const [node, setNode] = useState<ExplorerNode | null>(null);
  const onContextMenuCapture = (event: MouseEvent) => {
    const id = (event.target as HTMLElement).closest('[data-node-id]')?.getAttribute('data-node-id');
    const found = id ? resolveNode(id) : undefined;
    if (!found) {
      // Not on a row: no menu at all.
      event.stopPropagation();
      event.preventDefault();
      return;
    }
    setNode(found);
  };
  const groups = node
    ? buildMenu(node, {
        connected: isConnected(nodeConnectionId(node)),
        opened: (() => {
          const key = activationKey(node);
          return key ? isDatabaseOpened(nodeConnectionId(node), key) : false;
        })(),
      })
    : [];
  return (
    <ContextMenu modal={false}>
      <ContextMenuTrigger asChild>
        <div className="h-full" onContextMenuCapture={onContextMenuCapture}>
          {children}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent className="w-56" data-testid="tree-context-menu">
        {groups.map((group, index) => (
          <div key={group.heading ?? `group-${index}`}>
            {index > 0 && <ContextMenuSeparator />}
            {group.heading && (
              <ContextMenuLabel className="text-xs text-muted-foreground">{t(group.heading)}</ContextMenuLabel>
            )}
            {group.items.map((item) => (
              <ContextMenuItem
                key={item.id}
                data-action={item.id}
                disabled={item.disabled}
                className={item.destructive ? 'text-destructive focus:text-destructive' : undefined}
                onSelect={() => node && onAction(item.id, node)}
              >
                <span className="mr-2">{item.icon}</span>
                {t(item.label)}
                {item.hint && <ContextMenuShortcut>{item.hint}</ContextMenuShortcut>}
              </ContextMenuItem>
            ))}
          </div>
        ))}
      </ContextMenuContent>
    </ContextMenu>
  );
}
