// The icon of a tree node: the connection's mark for a connection, else the node type's drawing
// in the current theme.
import { useState } from 'react';

import { cn } from '@core';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

import { NAMED_NODE_TYPES, getDatabaseBrandIcon, getNodeIconUrl } from '../utils/nodeIcons';

export interface NodeIconProps {
  nodeType: string;
  isConnected?: boolean;
  isOpen?: boolean;
  className?: string;
  size?: number;
  dbType?: string;
  dbVersion?: string;
  title?: string;
}

const NAMED = new Set<string>(NAMED_NODE_TYPES);

/** A node type's name in the page's language. */
export function nodeTypeLabel(nodeType: string, t: (key: string) => string): string {
  return t(NAMED.has(nodeType) ? `nodeTypes.${nodeType}` : 'nodeTypes.default');
}

export function NodeIcon(props: NodeIconProps) {
  const { t } = useTranslation('databaseExplorer');
  const { resolvedTheme } = useTheme();
  return (
    <NodeIconView {...props} label={props.title ?? nodeTypeLabel(props.nodeType, t)} dark={resolvedTheme === 'dark'} />
  );
}

/** The icon with its label and theme given: the tree's rows read both once for all of them. */
export function NodeIconView({
  nodeType,
  isConnected = false,
  isOpen = false,
  className,
  size = 16,
  dbType,
  dbVersion,
  label,
  dark,
}: Omit<NodeIconProps, 'title'> & { label: string; dark: boolean }) {
  const [broken, setBroken] = useState<string | null>(null);
  const source =
    nodeType === 'connection' && dbType
      ? getDatabaseBrandIcon(dbType === 'object-storage' ? 's3' : dbType, isConnected, dbVersion)
      : getNodeIconUrl(nodeType, dark ? 'dark' : 'light', isOpen);
  if (!source) {
    return (
      <svg
        viewBox="0 0 24 24"
        width={size}
        height={size}
        className={cn('inline-block shrink-0 align-middle', className)}
        role="img"
        aria-label={label}
      >
        <title>{label}</title>
        <path
          d="M12 2l3.1 6.3 6.9 1-5 4.9 1.2 6.8L12 17.8 5.8 21l1.2-6.8-5-4.9 6.9-1z"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.6"
          strokeLinejoin="round"
        />
      </svg>
    );
  }
  return (
    <img
      src={source}
      width={size}
      height={size}
      alt={label}
      title={label}
      draggable={false}
      data-icon={nodeType}
      // A picture that cannot be drawn leaves its place empty, not a broken-image sign.
      onError={() => setBroken(source)}
      // Without a class of the caller's there is nothing to merge (the tree's rows pass none).
      className={
        className
          ? cn('inline-block shrink-0 align-middle', broken === source && 'invisible', className)
          : broken === source
            ? 'inline-block shrink-0 align-middle invisible'
            : 'inline-block shrink-0 align-middle'
      }
      style={{ width: size, height: size }}
    />
  );
}
