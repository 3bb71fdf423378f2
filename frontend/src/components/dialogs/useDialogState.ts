// The state of one screen's own message dialog (drawn with MessageDialog).
import { useCallback, useRef, useState } from 'react';

import type { MessageDialogType } from './MessageDialog';

export interface DialogStateOptions {
  type: MessageDialogType;
  message: string;
  title?: string;
  confirmText?: string;
  cancelText?: string;
  defaultValue?: string;
  placeholder?: string;
}

export function useDialogState() {
  const [dialogState, setDialogState] = useState<{ isOpen: boolean; options: DialogStateOptions }>({
    isOpen: false,
    options: { type: 'info', message: '' },
  });
  const pending = useRef<{ resolve: (value: unknown) => void; reject: (reason?: unknown) => void } | null>(null);

  const showDialog = useCallback(
    (options: DialogStateOptions) =>
      new Promise<unknown>((resolve, reject) => {
        pending.current = { resolve, reject };
        setDialogState({ isOpen: true, options });
      }),
    [],
  );
  const hideDialog = useCallback(() => setDialogState((state) => ({ ...state, isOpen: false })), []);
  const handleConfirm = useCallback(
    (value?: string) => {
      pending.current?.resolve(dialogState.options.type === 'prompt' ? (value ?? '') : true);
      pending.current = null;
      hideDialog();
    },
    [dialogState.options.type, hideDialog],
  );
  const handleCancel = useCallback(() => {
    pending.current?.resolve(dialogState.options.type === 'prompt' ? '' : false);
    pending.current = null;
    hideDialog();
  }, [dialogState.options.type, hideDialog]);

  return {
    dialogState,
    isOpen: dialogState.isOpen,
    showDialog,
    hideDialog,
    handleConfirm,
    handleCancel,
    // The buttons read in the page's language (the dialog's own texts).
    alert: (message: string, title?: string) => showDialog({ type: 'info', message, title }),
    warning: (message: string, title?: string) => showDialog({ type: 'warning', message, title }),
    error: (message: string, title?: string) => showDialog({ type: 'error', message, title }),
    confirm: (message: string, title?: string) => showDialog({ type: 'confirm', message, title }) as Promise<boolean>,
    prompt: (message: string, defaultValue?: string, placeholder?: string, title?: string) =>
      showDialog({
        type: 'prompt',
        message,
        title,
        defaultValue,
        placeholder,
      }) as Promise<string>,
  };
}
