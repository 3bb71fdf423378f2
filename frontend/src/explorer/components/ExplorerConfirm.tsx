// The explorer's confirmation: deleting or disconnecting a connection, or dropping what a menu
// entry names (the statement controller's rules do not govern these drops).
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@components';
import { useTranslation } from '@i18n';

export type Confirm =
  | { kind: 'delete' | 'disconnect'; connectionId: string; name: string }
  | { kind: 'drop'; title: string; message: string; run: () => Promise<void> }
  | null;

export function ExplorerConfirm({
  confirm,
  onCancel,
  onConfirm,
}: {
  confirm: Confirm;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <Dialog open={confirm !== null} onOpenChange={(open) => !open && onCancel()}>
      <DialogContent data-testid="explorer-confirm" className="max-w-sm">
        <DialogHeader>
          <DialogTitle>
            {confirm?.kind === 'drop'
              ? confirm.title
              : confirm?.kind === 'delete'
                ? t('confirm.deleteTitle')
                : t('confirm.disconnectTitle')}
          </DialogTitle>
          <DialogDescription>
            {confirm?.kind === 'drop'
              ? confirm.message
              : confirm
                ? t(confirm.kind === 'delete' ? 'confirm.deleteMessage' : 'confirm.disconnectMessage', {
                    name: confirm.name,
                  })
                : ''}
          </DialogDescription>
          {confirm?.kind === 'drop' && (
            <p className="text-xs text-muted-foreground" data-testid="explorer-confirm-policy">
              {t('confirm.notGoverned')}
            </p>
          )}
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={onCancel}>
            {t('confirm.cancel')}
          </Button>
          <Button
            variant={confirm?.kind === 'disconnect' ? 'default' : 'destructive'}
            onClick={onConfirm}
            data-testid="explorer-confirm-ok"
          >
            {confirm?.kind === 'disconnect' ? t('confirm.disconnect') : t('confirm.delete')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
