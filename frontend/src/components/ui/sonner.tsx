import { useEffect, useState } from 'react';
import { Toaster as Sonner, toast, type ToasterProps } from 'sonner';

import { dialogIsOpen } from '@core';
import { useTheme } from '@theme';

//! Whether a modal dialog is open on the page, followed as dialogs open and close.
function useDialogOpen(): boolean {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (typeof MutationObserver === 'undefined') return undefined;
    const check = (): void => setOpen(dialogIsOpen());
    const observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true, subtree: true, attributeFilter: ['data-state'] });
    check();
    return () => observer.disconnect();
  }, []);
  return open;
}

// Clear of the workbench's bottom rows (pager, status) and of the right function bar.
const WORKBENCH_OFFSET = { bottom: 64, right: 64, top: 72, left: 24 };

/**
 * The toast host; it follows the page's light or dark theme. Toasts never sit on controls: on the
 * workbench they keep clear of its bottom rows and side bar; a dialog that opens clears the toasts
 * shown before it (the notification centre keeps them), and those shown over it sit at the top
 * centre (`showMessage`).
 */
export function Toaster({ offset, ...props }: ToasterProps) {
  const { resolvedTheme } = useTheme();
  const dialogOpen = useDialogOpen();
  useEffect(() => {
    if (dialogOpen) toast.dismiss();
  }, [dialogOpen]);
  return (
    <Sonner
      theme={resolvedTheme}
      className="toaster group"
      offset={offset ?? WORKBENCH_OFFSET}
      toastOptions={{
        classNames: {
          toast:
            'group toast group-[.toaster]:bg-background group-[.toaster]:text-foreground group-[.toaster]:border-border group-[.toaster]:shadow-lg',
          description: 'group-[.toast]:text-muted-foreground',
          actionButton: 'group-[.toast]:bg-primary group-[.toast]:text-primary-foreground',
          cancelButton: 'group-[.toast]:bg-muted group-[.toast]:text-muted-foreground',
        },
      }}
      {...props}
    />
  );
}
