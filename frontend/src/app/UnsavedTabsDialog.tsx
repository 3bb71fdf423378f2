// Asks what to do with query tabs that have unsaved changes when the window closes.
import { AlertTriangle } from 'lucide-react';

import { Button, DialogFrame } from '@components';
import { useTranslation } from '@i18n';
import { shownTabTitle } from '@query';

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
    <DialogFrame
      open={tabs !== null}
      onClose={() => onAnswer('cancel')}
      closeLabel={t('common:close')}
      testId="unsaved-tabs-dialog"
      titleClassName="flex items-center gap-2"
      title={
        <>
          <AlertTriangle className="h-5 w-5 text-orange-500" />
          {t('unsaved_dialog.title')}
        </>
      }
      description={t('unsaved_dialog.description', { count: tabs?.length ?? 0 })}
      footer={
        <>
          <Button variant="outline" onClick={() => onAnswer('cancel')} data-testid="unsaved-tabs-cancel">
            {t('common:cancel')}
          </Button>
          <Button variant="destructive" onClick={() => onAnswer('discard')}>
            {t('unsaved_dialog.discard')}
          </Button>
          <Button onClick={() => onAnswer('save')}>{t('unsaved_dialog.save')}</Button>
        </>
      }
    >
      <ul className="max-h-48 space-y-1 overflow-auto rounded-md border p-2 text-sm">
        {tabs?.map((tab) => (
          <li key={tab.id} className="flex items-center gap-2">
            <span className="h-2 w-2 shrink-0 rounded-full bg-orange-500" aria-hidden />
            <span className="truncate">{shownTabTitle(tab.title)}</span>
          </li>
        ))}
      </ul>
      <div className="space-y-1 text-xs text-muted-foreground">
        <p>
          {t('unsaved_dialog.hint_line', { choice: t('unsaved_dialog.save'), hint: t('unsaved_dialog.save_hint') })}
        </p>
        <p>
          {t('unsaved_dialog.hint_line', {
            choice: t('unsaved_dialog.discard'),
            hint: t('unsaved_dialog.discard_hint'),
          })}
        </p>
      </div>
    </DialogFrame>
  );
}
