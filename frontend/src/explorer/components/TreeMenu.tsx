// The right-click menu of the explorer's tree. Its items (TreeContextMenu.tsx) load just after the
// first screen has painted, or sooner when the pointer comes over the tree.
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from 'react';

import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from '@components';
import { notify } from '@connections';
import { afterFirstScreen, takePageEvent } from '@core';
import { translate } from '@i18n';

import type { MenuContext } from '../actions/types';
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
  /** The tree's selected node, which the delete, rename and create keys act on. */
  selectedNode?: () => ExplorerNode | undefined;
  isConnected: (connectionId: string) => boolean;
  isDatabaseOpened: (connectionId: string, key: string) => boolean;
  onAction: (action: string, node: ExplorerNode) => void | Promise<void>;
  /** The InfluxDB generation of a connection, when it has one. */
  versionOf?: (connectionId: string) => string | undefined;
  isFavorite?: (node: ExplorerNode) => boolean;
  children: ReactNode;
}

/** Where the pointer was last pressed: an inline confirmation opens there. */
function useLastPress() {
  const lastPress = useRef<{ x: number; y: number } | null>(null);
  useEffect(() => {
    const remember = (event: globalThis.MouseEvent) => {
      lastPress.current = { x: event.clientX, y: event.clientY };
    };
    window.addEventListener('mousedown', remember, true);
    return () => window.removeEventListener('mousedown', remember, true);
  }, []);
  return lastPress;
}

interface Latest {
  choose: (id: string, target: ExplorerNode, at?: { x: number; y: number }) => void;
  contextOf: (target: ExplorerNode) => MenuContext;
  selectedNode?: () => ExplorerNode | undefined;
}

// The delete, rename and create keys of the shortcut list run the selected node's menu item,
// with the same confirmations; a node without such an item says so.
function useSelectionKeys(latest: RefObject<Latest>) {
  useEffect(() => {
    const onRequest = (event: Event) => {
      const kind = (event as CustomEvent<{ kind?: string }>).detail?.kind;
      if (kind !== 'delete' && kind !== 'rename' && kind !== 'create') return;
      takePageEvent(event, true);
      const target = latest.current.selectedNode?.();
      const m = (key: string, options?: Record<string, unknown>) => translate(`menu:selection.${key}`, options);
      if (!target) {
        notify.info(m('none'));
        return;
      }
      void loadItems().then((module) => {
        const items = module
          .buildMenu(target, latest.current.contextOf(target))
          .flatMap((group) => group.items.flatMap((item) => [item, ...(item.submenu ?? [])]));
        const wanted =
          kind === 'rename'
            ? items.find((item) => item.id === 'connection_properties')
            : items.find((item) => item.id.startsWith(`${kind}_`));
        if (!wanted) {
          notify.info(m(`no_${kind}`, { name: target.name }));
          return;
        }
        if (wanted.disabled) {
          notify.warning(wanted.reason ? translate(`menu:${wanted.reason}`) : m(`no_${kind}`, { name: target.name }));
          return;
        }
        const row = document.querySelector(`[data-node-id="${CSS.escape(target.id)}"]`)?.getBoundingClientRect();
        latest.current.choose(wanted.id, target, row ? { x: row.left + 24, y: row.bottom } : undefined);
      });
    };
    document.addEventListener('tree-selection-action', onRequest);
    return () => document.removeEventListener('tree-selection-action', onRequest);
  }, [latest]);
}

/** The row under a right-click, which the menu acts on. */
function pickRow(
  event: MouseEvent,
  resolveNode: (id: string) => ExplorerNode | undefined,
  setNode: (node: ExplorerNode) => void,
) {
  const id = (event.target as HTMLElement).closest('[data-node-id]')?.getAttribute('data-node-id');
  const found = id ? resolveNode(id) : undefined;
  if (!found) {
    // Not on a row: no menu at all.
    event.stopPropagation();
    event.preventDefault();
    return;
  }
  setNode(found);
}

//! One menu for the whole tree: a right-click picks the row under the pointer. A menu per row
//! would cost every visible row a menu of its own on each scroll.
export function TreeContextMenu({
  resolveNode,
  selectedNode,
  isConnected,
  isDatabaseOpened,
  onAction,
  versionOf,
  isFavorite,
  children,
}: TreeContextMenuProps) {
  const [node, setNode] = useState<ExplorerNode | null>(null);
  const [pending, setPending] = useState<PendingConfirm | null>(null);
  const lastPress = useLastPress();
  useEffect(() => {
    let live = true;
    void afterFirstScreen().then(() => {
      if (live) void loadItems();
    });
    return () => {
      live = false;
    };
  }, []);
  const closePending = useCallback(() => setPending(null), []);
  const contextOf = (target: ExplorerNode) => {
    const connectionId = nodeConnectionId(target);
    const key = activationKey(target);
    const version = versionOf?.(connectionId);
    return {
      connected: isConnected(connectionId),
      opened: key ? isDatabaseOpened(connectionId, key) : false,
      favorite: isFavorite?.(target) ?? false,
      ...(version ? { version } : {}),
    };
  };
  const choose = (id: string, target: ExplorerNode, at?: { x: number; y: number }) => {
    if (!CONFIRMED_INLINE.has(id)) {
      void onAction(id, target);
      return;
    }
    const point = at ?? lastPress.current ?? { x: window.innerWidth / 2, y: window.innerHeight / 2 };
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
  const latest = useRef<Latest>({ choose, contextOf, selectedNode });
  latest.current = { choose, contextOf, selectedNode };
  useSelectionKeys(latest);
  const onContextMenuCapture = (event: MouseEvent) => pickRow(event, resolveNode, setNode);
  const TreeMenuItems = loaded?.TreeMenuItems ?? LazyItems;
  const InlineConfirm = loaded?.InlineConfirm ?? LazyConfirm;
  return (
    <ContextMenu modal={false}>
      <ContextMenuTrigger asChild>
        <div className="h-full" onContextMenuCapture={onContextMenuCapture} onPointerEnter={() => void loadItems()}>
          {children}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent className="w-56" data-testid="tree-context-menu" data-menu-node={node?.id}>
        {node && (
          <Suspense fallback={null}>
            <TreeMenuItems node={node} context={contextOf(node)} onChoose={(id) => choose(id, node)} />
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
