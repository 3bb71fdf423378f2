// The questions before closing modified tabs: one tab (save or discard), or several at once.
import { useState } from 'react';

import {
  Badge,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogFrame,
  DialogHeader,
  DialogTitle,
} from '@components';
import { logger } from '@core';
import { useTranslation } from '@i18n';

import type { CloseTabsPlan } from '../../hooks/useTabOperations';
import { shownTabTitle, type EditorTab } from '../../state/useTabStore';

export function CloseTabDialog(props: {
  closing: EditorTab | null;
  onCancel(): void;
  onDiscard(tab: EditorTab): void;
  onSave(tab: EditorTab): void;
}) {
  const { closing, onCancel, onDiscard, onSave } = props;
  const { t } = useTranslation('tabs');
  return (
    <Dialog open={closing !== null} onOpenChange={(open) => !open && onCancel()}>
      <DialogContent data-testid="close-tab-dialog">
        <DialogHeader>
          <DialogTitle>{t('close_dialog.title')}</DialogTitle>
          <DialogDescription>
            {closing ? t('close_dialog.description', { title: closing.title }) : ''}
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button
            variant="outline"
            onClick={() => {
              if (closing) onDiscard(closing);
              onCancel();
            }}
          >
            {t('close_dialog.discard')}
          </Button>
          <Button onClick={() => closing && onSave(closing)}>{t('close_dialog.save')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function UnsavedList({ plan }: { plan: CloseTabsPlan | undefined }) {
  const { t } = useTranslation('tabs');
  return (
    <div className="space-y-2 text-sm">
      <div>{t('save_all_dialog.unsaved', { count: plan?.unsavedTabs.length ?? 0 })}</div>
      <div className="max-h-40 space-y-1 overflow-auto">
        {plan?.unsavedTabs.map((tab) => (
          <div key={tab.id} className="flex items-center gap-2">
            <span className="truncate">{shownTabTitle(tab.title)}</span>
            <Badge variant="outline">{tab.type}</Badge>
          </div>
        ))}
      </div>
      <ul className="list-disc space-y-0.5 pl-5 text-xs text-muted-foreground">
        <li>
          <b>{t('save_all_dialog.save_all')}</b>
          {t('save_all_dialog.save_all_hint')}
        </li>
        <li>
          <b>{t('close_dialog.discard')}</b>
          {t('save_all_dialog.discard_hint')}
        </li>
        <li>
          <b>{t('save_all_dialog.cancel')}</b>
          {t('save_all_dialog.cancel_hint')}
        </li>
      </ul>
    </div>
  );
}

export function SaveAllDialog(props: { plan: CloseTabsPlan | null; onDone(): void; onSaveAllTabs(): Promise<void> }) {
  const { plan, onDone, onSaveAllTabs } = props;
  const { t } = useTranslation('tabs');
  const [savingAll, setSavingAll] = useState(false);
  return (
    <DialogFrame
      open={plan !== null}
      onClose={() => !savingAll && onDone()}
      testId="save-all-dialog"
      title={t('close_dialog.title')}
      description={t('save_all_dialog.description')}
      footer={
        <>
          <Button variant="outline" disabled={savingAll} onClick={onDone}>
            {t('save_all_dialog.cancel')}
          </Button>
          <Button
            variant="destructive"
            disabled={savingAll}
            onClick={() => {
              plan?.execute();
              onDone();
            }}
          >
            {t('close_dialog.discard')}
          </Button>
          <Button
            disabled={savingAll}
            onClick={() => {
              if (!plan) return;
              setSavingAll(true);
              onSaveAllTabs()
                .then(() => {
                  plan.execute();
                  onDone();
                })
                .catch((error: unknown) => logger.error('保存失败:', error))
                .finally(() => setSavingAll(false));
            }}
          >
            {savingAll ? t('save_all_dialog.saving') : t('save_all_dialog.save_all')}
          </Button>
        </>
      }
    >
      <UnsavedList plan={plan ?? undefined} />
    </DialogFrame>
  );
}
