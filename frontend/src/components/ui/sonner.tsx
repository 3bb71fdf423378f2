import { useEffect, useState } from 'react';
import { Toaster as Sonner, toast, type ToasterProps } from 'sonner';

import {
  DIALOG_OFFSET,
  WORKBENCH_OFFSET,
  openDialogs,
  placeToast,
  placeWorkbenchToast,
  type Offsets,
  type ToastPosition,
} from '@core';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

interface Placement {
  dialogOpen: boolean;
  position: ToastPosition;
  offset: Offsets;
}

function place(preferred: ToastPosition): Placement {
  if (openDialogs().length === 0) {
    return { dialogOpen: false, position: placeWorkbenchToast(preferred), offset: WORKBENCH_OFFSET };
  }
  return { dialogOpen: true, position: placeToast(preferred), offset: DIALOG_OFFSET };
}

const same = (a: Placement, b: Placement): boolean =>
  a.dialogOpen === b.dialogOpen && a.position === b.position && a.offset === b.offset;

//! Where toasts go, followed as dialogs open, change and close and as the window resizes.
function useToastPlacement(preferred: ToastPosition): Placement {
  const [placement, setPlacement] = useState<Placement>(() => ({
    dialogOpen: false,
    position: preferred,
    offset: WORKBENCH_OFFSET,
  }));
  useEffect(() => {
    if (typeof MutationObserver === 'undefined') return undefined;
    let frame = 0;
    const check = (): void => {
      frame = 0;
      const next = place(preferred);
      setPlacement((current) => (same(current, next) ? current : next));
    };
    const schedule = (): void => {
      if (frame === 0) frame = requestAnimationFrame(check);
    };
    const observer = new MutationObserver(schedule);
    observer.observe(document.body, { childList: true, subtree: true, attributeFilter: ['data-state'] });
    window.addEventListener('resize', schedule);
    check();
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', schedule);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [preferred]);
  return placement;
}

/**
 * The toast host; it follows the page's light or dark theme. Toasts never sit on controls: on the
 * workbench they keep clear of its bottom rows, its side bar and the charts' axes, at the position
 * the preferences name or the nearest one clear of them;
 * a dialog that opens clears the toasts shown before it (the notification centre keeps them), and
 * those shown over it go where they cover neither its title nor its buttons.
 */
export function Toaster({ position = 'bottom-right', ...props }: ToasterProps) {
  const { resolvedTheme } = useTheme();
  const placement = useToastPlacement(position as ToastPosition);
  const { t } = useTranslation('common');
  useEffect(() => {
    if (placement.dialogOpen) toast.dismiss();
  }, [placement.dialogOpen]);
  return (
    <Sonner
      theme={resolvedTheme}
      className="toaster group"
      containerAriaLabel={t('aria.notifications')}
      toastOptions={{
        closeButtonAriaLabel: t('aria.close_toast'),
        classNames: {
          toast:
            'group toast group-[.toaster]:bg-background group-[.toaster]:text-foreground group-[.toaster]:border-border group-[.toaster]:shadow-lg',
          description: 'group-[.toast]:text-muted-foreground',
          actionButton: 'group-[.toast]:bg-primary group-[.toast]:text-primary-foreground',
          cancelButton: 'group-[.toast]:bg-muted group-[.toast]:text-muted-foreground',
        },
      }}
      {...props}
      position={placement.position}
      offset={placement.offset}
    />
  );
}
