// Draws the dialog service's current request.
import { AlertTriangle, CheckCircle2, Info, XCircle } from 'lucide-react';
import { useEffect, useState } from 'react';

import { type DialogServiceState, type DialogType, dialogService } from '@core';
import { useTranslation } from '@i18n';

import { Button } from '../ui/button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../ui/dialog';

function TypeIcon({ type }: { type: DialogType }) {
  if (type === 'success') return <CheckCircle2 className="h-5 w-5 text-green-500" />;
  if (type === 'error') return <XCircle className="h-5 w-5 text-red-500" />;
  if (type === 'warning' || type === 'confirm') return <AlertTriangle className="h-5 w-5 text-yellow-500" />;
  return <Info className="h-5 w-5 text-blue-500" />;
}

export function DialogHost() {
  const { t } = useTranslation('common');
  const [state, setState] = useState<DialogServiceState>(() => dialogService.getState());
  useEffect(() => {
    dialogService.setListener(setState);
    setState(dialogService.getState());
    return () => dialogService.setListener(null);
  }, []);
  const config = state.config;
  return (
    <Dialog open={state.isOpen} onOpenChange={(open) => !open && dialogService.cancelCurrent()}>
      {config && (
        <DialogContent className="max-w-md">
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              {config.icon ?? <TypeIcon type={config.type} />}
              {config.title ?? t('message_dialog.notice')}
            </DialogTitle>
          </DialogHeader>
          {typeof config.content === 'string' ? (
            <p className="whitespace-pre-wrap break-words text-sm">{config.content}</p>
          ) : (
            config.content
          )}
          <DialogFooter>
            {config.type === 'confirm' && (
              <Button variant="outline" onClick={() => dialogService.cancelCurrent()}>
                {config.cancelText ?? t('message_dialog.cancel')}
              </Button>
            )}
            <Button
              variant={config.type === 'error' && !config.icon ? 'destructive' : 'default'}
              onClick={() => void dialogService.confirmCurrent()}
            >
              {config.confirmText ?? t(config.type === 'confirm' ? 'message_dialog.ok' : 'message_dialog.got_it')}
            </Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );
}
