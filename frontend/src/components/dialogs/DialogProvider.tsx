// Promise-returning alert, confirm and prompt for everything below the provider.
import { type ReactNode, createContext, useCallback, useContext, useMemo, useRef, useState } from 'react';

import { MessageDialog, type MessageDialogOptions } from './MessageDialog';

export interface DialogApi {
  alert: (message: string, title?: string) => Promise<void>;
  confirm: (message: string, title?: string) => Promise<boolean>;
  prompt: (message: string, defaultValue?: string, placeholder?: string, title?: string) => Promise<string>;
  warning: (message: string, title?: string) => Promise<void>;
  error: (message: string, title?: string) => Promise<void>;
}

const DialogContext = createContext<DialogApi | null>(null);

export function DialogProvider({ children }: { children: ReactNode }) {
  const [options, setOptions] = useState<MessageDialogOptions | null>(null);
  const settle = useRef<((confirmed: boolean, value?: string) => void) | null>(null);

  const open = useCallback(
    <T,>(base: MessageDialogOptions, answer: (confirmed: boolean, value?: string) => T): Promise<T> =>
      new Promise<T>((resolve) => {
        // A new call replaces the pending one, which counts as cancelled.
        settle.current?.(false);
        settle.current = (confirmed, value) => {
          settle.current = null;
          resolve(answer(confirmed, value));
        };
        // The dialog's own buttons read OK and Cancel in the page's language.
        setOptions({
          ...base,
          onConfirm: (value) => settle.current?.(true, value),
          onCancel: () => settle.current?.(false),
        });
      }),
    [],
  );

  const api = useMemo<DialogApi>(
    () => ({
      alert: (message, title) => open({ message, title, type: 'info' }, () => undefined),
      confirm: (message, title) => open({ message, title, type: 'confirm' }, (confirmed) => confirmed),
      prompt: (message, defaultValue, placeholder, title) =>
        open({ message, title, type: 'prompt', defaultValue, placeholder }, (confirmed, value) =>
          confirmed ? (value ?? '') : '',
        ),
      warning: (message, title) => open({ message, title, type: 'warning' }, () => undefined),
      error: (message, title) => open({ message, title, type: 'error' }, () => undefined),
    }),
    [open],
  );

  return (
    <DialogContext.Provider value={api}>
      {children}
      <MessageDialog
        isOpen={options !== null}
        onClose={() => {
          settle.current?.(false);
          setOptions(null);
        }}
        options={options ?? { message: '' }}
      />
    </DialogContext.Provider>
  );
}

export function useDialog(): DialogApi {
  const api = useContext(DialogContext);
  if (!api) throw new Error('useDialog must be used within a DialogProvider');
  return api;
}
