// The right-click menu of the explorer's tree. Its items (TreeContextMenu.tsx) load just after the
// first screen has painted, or sooner when the pointer comes over the tree.
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';

import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from '@components';

import { activationKey, nodeConnectionId, type ExplorerNode } from '../utils/treeModel';
import { CONFIRMED_INLINE, confirmPlacement, type PendingConfirm } from '../utils/inlineConfirm';

type ItemsModule = typeof import('./TreeContextMenu');
// Once loaded, the items render at once: a menu that opens never shows empty for a frame.
let loaded: ItemsModule | null = null;
const loadItems = () =>
  import('./TreeContextMenu').then((module) => {
    loaded = module;
    return module;
  });
const LazyItems = lazy(() => loadItems().then((module) => ({ default: module.TreeMenuItems })));
const LazyConfirm = lazy(() => loadItems().then((module) => ({ default: module.InlineConfirm })));

export interface TreeContextMenuProps {
  resolveNode: (id: string) => ExplorerNode | undefined;
  isConnected: (connectionId: string) => boolean;
  isDatabaseOpened: (connectionId: string, key: string) => boolean;
  onAction: (action: string, node: ExplorerNode) => void | Promise<void>;
  /** The InfluxDB generation of a connection, when it has one. */
  versionOf?: (connectionId: string) => string | undefined;
  isFavorite?: (node: ExplorerNode) => boolean;
  children: ReactNode;
}

//! One menu for the whole tree: a right-click picks the row under the pointer. A menu per row
//! would cost every visible row a menu of its own on each scroll.
export function TreeContextMenu({
  resolveNode,
  isConnected,
  isDatabaseOpened,
  onAction,
  versionOf,
  isFavorite,
  children,
}: TreeContextMenuProps) {
  const [node, setNode] = useState<ExplorerNode | null>(null);
  const [pending, setPending] = useState<PendingConfirm | null>(null);
  const lastPress = useRef<{ x: number; y: number } | null>(null);
  useEffect(() => {
    const remember = (event: globalThis.MouseEvent) => {
      lastPress.current = { x: event.clientX, y: event.clientY };
    };
    window.addEventListener('mousedown', remember, true);
    return () => window.removeEventListener('mousedown', remember, true);
  }, []);
  useEffect(() => {
    const timer = setTimeout(() => void loadItems(), 0);
    return () => clearTimeout(timer);
  }, []);
  const closePending = useCallback(() => setPending(null), []);
  const choose = (id: string, target: ExplorerNode) => {
    if (!CONFIRMED_INLINE.has(id)) {
      void onAction(id, target);
      return;
    }
    const point = lastPress.current ?? { x: window.innerWidth / 2, y: window.innerHeight / 2 };
    // Opened once the menu has closed, so that its closing does not take the focus away.
    setTimeout(
      () =>
        setPending({
          action: id,
          node: target,
          ...confirmPlacement(point, { width: window.innerWidth, height: window.innerHeight }),
        }),
      150,
    );
  };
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
  const connectionId = node ? nodeConnectionId(node) : '';
  const version = node ? versionOf?.(connectionId) : undefined;
  const TreeMenuItems = loaded?.TreeMenuItems ?? LazyItems;
  const InlineConfirm = loaded?.InlineConfirm ?? LazyConfirm;
  return (
    <ContextMenu modal={false}>
      <ContextMenuTrigger asChild>
        <div className="h-full" onContextMenuCapture={onContextMenuCapture} onPointerEnter={() => void loadItems()}>
          {children}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent className="w-56" data-testid="tree-context-menu">
        {node && (
          <Suspense fallback={null}>
            <TreeMenuItems
              node={node}
              context={{
                connected: isConnected(connectionId),
                opened: (() => {
                  const key = activationKey(node);
                  return key ? isDatabaseOpened(connectionId, key) : false;
                })(),
                favorite: isFavorite?.(node) ?? false,
                ...(version ? { version } : {}),
              }}
              onChoose={(id) => choose(id, node)}
            />
          </Suspense>
        )}
      </ContextMenuContent>
      {pending && (
        <Suspense fallback={null}>
          <InlineConfirm pending={pending} onAction={onAction} onClose={closePending} />
        </Suspense>
      )}
    </ContextMenu>
  );
}
