// The items of a tree row's right-click menu, drawn from the node kind's table (actions/). The menu
// itself is TreeMenu.tsx, which loads this module when the pointer first comes over the tree.
import { AlertTriangle, Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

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

import { buildMenu, type MenuContext, type MenuItem } from '../actions';
import type { ExplorerNode } from '../utils/treeModel';
import type { PendingConfirm } from '../utils/inlineConfirm';

// TreeMenu.tsx reads the entries of the selection's keys from the module it loads.
export { buildMenu };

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
