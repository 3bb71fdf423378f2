// Asks what to do with query tabs that have unsaved changes when the window closes.
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@components';
import { useTranslation } from '@i18n';

export interface UnsavedTab {
  id: string;
  title: string;
}

export interface UnsavedTabsDialogProps {
  /** The tabs to ask about; null while the dialog is closed. */
  tabs: UnsavedTab[] | null;
  onAnswer: (action: 'save' | 'discard' | 'cancel') => void;
}

export function UnsavedTabsDialog({ tabs, onAnswer }: UnsavedTabsDialogProps) {
  const { t } = useTranslation('tabs');
  return (
    <Dialog open={tabs !== null} onOpenChange={(open) => !open && onAnswer('cancel')}>
      <DialogContent closeLabel={t('common:close')} data-testid="unsaved-tabs-dialog">
        <DialogHeader>
          <DialogTitle>{t('unsaved_dialog.title')}</DialogTitle>
          <DialogDescription>{t('unsaved_dialog.description', { count: tabs?.length ?? 0 })}</DialogDescription>
        </DialogHeader>
        <ul className="max-h-48 list-disc overflow-auto pl-5 text-sm">
          {tabs?.map((tab) => (
            <li key={tab.id}>{tab.title}</li>
          ))}
        </ul>
        <DialogFooter>
          <Button variant="outline" onClick={() => onAnswer('cancel')} data-testid="unsaved-tabs-cancel">
            {t('common:cancel')}
          </Button>
          <Button variant="destructive" onClick={() => onAnswer('discard')}>
            {t('unsaved_dialog.discard')}
          </Button>
          <Button onClick={() => onAnswer('save')}>{t('unsaved_dialog.save')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
