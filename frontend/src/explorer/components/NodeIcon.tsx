// The icon of a tree node, by its type.
import {
  Box,
  Cpu,
  Database,
  Folder,
  FolderOpen,
  HardDrive,
  Hash,
  Layers,
  ListTree,
  Server,
  Table2,
  Tag,
  Timer,
} from 'lucide-react';

import { cn } from '@core';

import { normalizeNodeType, type ExplorerNode } from '../utils/treeModel';

export function NodeIcon({ node, open, className }: { node: ExplorerNode; open?: boolean; className?: string }) {
  const type = normalizeNodeType(node.nodeType);
  const classes = cn('h-3.5 w-3.5 shrink-0', className);
  if (type === 'connection') {
    const connected = node.isConnected;
    const Icon = node.dbType === 'object-storage' ? HardDrive : Server;
    return <Icon className={cn(classes, connected ? 'text-green-600 dark:text-green-400' : 'text-muted-foreground')} />;
  }
  if (['database', 'system_database', 'database3x', 'storage_group'].includes(type))
    return <Database className={cn(classes, open ? 'text-primary' : 'text-blue-500')} />;
  if (['bucket', 'system_bucket', 'storage_bucket'].includes(type))
    return <Box className={cn(classes, 'text-purple-500')} />;
  if (type === 'organization') return <Layers className={cn(classes, 'text-indigo-500')} />;
  if (type === 'measurement' || type === 'table') return <Table2 className={cn(classes, 'text-emerald-600')} />;
  if (type === 'retention_policy') return <Timer className={cn(classes, 'text-amber-600')} />;
  if (type === 'field') return <Hash className={cn(classes, 'text-sky-600')} />;
  if (type === 'tag') return <Tag className={cn(classes, 'text-orange-500')} />;
  if (type === 'device') return <Cpu className={cn(classes, 'text-teal-600')} />;
  if (type === 'timeseries' || type === 'aligned_timeseries')
    return <ListTree className={cn(classes, 'text-cyan-600')} />;
  return open ? (
    <FolderOpen className={cn(classes, 'text-yellow-600')} />
  ) : (
    <Folder className={cn(classes, 'text-yellow-600')} />
  );
}
