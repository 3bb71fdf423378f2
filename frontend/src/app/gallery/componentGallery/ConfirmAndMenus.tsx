// A confirmation, the button that breaks the page on purpose, and a context menu.
import { useState, type ReactElement } from 'react';

import { Button, ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger, Popconfirm } from '@components';
import { useTranslation } from '@i18n';

// Throws while rendering, so that the tests can reach the recovery screen.
function RenderFailure(): never {
  throw new Error('Render failure asked for by the component page');
}

function ConfirmAndFailure(): ReactElement {
  const { t } = useTranslation('common');
  const [failing, setFailing] = useState(false);
  return (
    <div className="flex gap-2">
      <Popconfirm title={t('confirm')} onConfirm={() => undefined}>
        <Button variant="outline">{t('delete')}</Button>
      </Popconfirm>
      <Button variant="destructive" data-testid="render-error" onClick={() => setFailing(true)}>
        {t('error')}
      </Button>
      {failing && <RenderFailure />}
    </div>
  );
}

function GalleryContextMenu(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <ContextMenu>
      <ContextMenuTrigger className="flex h-20 items-center justify-center rounded-md border border-dashed text-sm text-muted-foreground">
        {t('more')}
      </ContextMenuTrigger>
      <ContextMenuContent>
        <ContextMenuItem>{t('copy')}</ContextMenuItem>
        <ContextMenuItem>{t('paste')}</ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}

export function ConfirmAndMenus(): ReactElement {
  return (
    <>
      <ConfirmAndFailure />
      <GalleryContextMenu />
    </>
  );
}
