// A header's menu: hide this column, show them all, put them back in their first order.
import { Eye, EyeOff, RotateCcw } from 'lucide-react';
import type { ReactElement } from 'react';

import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@components';
import { useTranslation } from '@i18n';

import type { ColumnActions } from './useColumnActions';

export interface ColumnMenuProps {
  menu: { key: string; x: number; y: number };
  actions: ColumnActions;
  hidden: readonly string[];
  shownCount: number;
  reorderable: boolean;
  moved: boolean;
}

export function ColumnMenu({ menu, actions, hidden, shownCount, reorderable, moved }: ColumnMenuProps): ReactElement {
  const { t } = useTranslation('query');
  return (
    <DropdownMenu open onOpenChange={(open) => !open && actions.setHeaderMenu(null)}>
      <DropdownMenuTrigger asChild>
        <span aria-hidden className="pointer-events-none fixed h-0 w-0" style={{ left: menu.x, top: menu.y }} />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" data-testid="column-menu">
        <DropdownMenuItem disabled={shownCount <= 1} onSelect={() => actions.setHiddenColumns([...hidden, menu.key])}>
          <EyeOff className="mr-2 h-4 w-4" />
          {t('grid.hide_column', { name: menu.key })}
        </DropdownMenuItem>
        <DropdownMenuItem disabled={hidden.length === 0} onSelect={() => actions.setHiddenColumns([])}>
          <Eye className="mr-2 h-4 w-4" />
          {t('grid.show_all_columns')}
        </DropdownMenuItem>
        {reorderable && (
          <DropdownMenuItem disabled={!moved} onSelect={actions.resetOrder}>
            <RotateCcw className="mr-2 h-4 w-4" />
            {t('grid.reset_column_order')}
          </DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
