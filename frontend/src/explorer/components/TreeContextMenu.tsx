// The right-click menu of a tree row; the items depend on the node's type and state. Choosing
// one hands its action id and the node to the explorer.
import { Copy, Database, FolderOpen, Info, Link2, Pencil, Plug, RefreshCw, Trash2, Unplug, X } from 'lucide-react';
import type { ReactNode } from 'react';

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
            disabled: !context.connected,
          },
          ...(iotdb
            ? [
                {
                  id: 'manage_templates',
                  label: k('manage_templates'),
                  icon: <FolderOpen className="h-4 w-4" />,
                  disabled: !context.connected,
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
  if (type === 'database' || type === 'system_database' || type === 'storage_group' || type === 'database3x') {
    return [
      {
        heading: k('database_operations'),
        items: [
          context.opened
            ? { id: 'close_database', label: k('close_database'), icon: <X className="h-4 w-4" /> }
            : { id: 'open_database', label: k('open_database'), icon: <FolderOpen className="h-4 w-4" /> },
          { id: 'refresh_database', label: k('refresh_database'), icon: <RefreshCw className="h-4 w-4" />, hint: '⌘R' },
        ],
      },
      {
        heading: k('copy_operations'),
        items: [
          { id: 'copy_database_name', label: k('copy_database_name'), icon: <Copy className="h-4 w-4" />, hint: '⌘C' },
        ],
      },
    ];
  }
  return [
    {
      items: [
        { id: 'copy_name', label: k('copy_name'), icon: <Copy className="h-4 w-4" /> },
        { id: 'refresh_node', label: k('refresh'), icon: <RefreshCw className="h-4 w-4" /> },
      ],
    },
  ];
}

export interface TreeContextMenuProps {
  node: ExplorerNode;
  connected: boolean;
  isDatabaseOpened: (connectionId: string, key: string) => boolean;
  onAction: (action: string, node: ExplorerNode) => void;
  children: ReactNode;
}

export function TreeContextMenu({ node, connected, isDatabaseOpened, onAction, children }: TreeContextMenuProps) {
  const { t } = useTranslation('menu');
  const key = activationKey(node);
  const opened = key ? isDatabaseOpened(nodeConnectionId(node), key) : false;
  const groups = buildMenu(node, { connected, opened });
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div>{children}</div>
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
                onSelect={() => onAction(item.id, node)}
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
