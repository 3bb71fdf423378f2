import { AlertTriangle } from 'lucide-react';
import { type ReactElement, type ReactNode, useState } from 'react';

import { logger } from '@core';
import { t } from '@i18n';

import { Button } from './button';
import { Popover, PopoverContent, PopoverTrigger } from './popover';

export interface PopconfirmProps {
  title: ReactNode;
  description?: ReactNode;
  onConfirm?: () => unknown;
  onCancel?: () => void;
  okText?: string;
  cancelText?: string;
  okType?: 'primary' | 'default' | 'danger';
  placement?: 'top' | 'bottom' | 'left' | 'right';
  icon?: ReactNode;
  disabled?: boolean;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  children: ReactElement;
}

const OK_VARIANT = { primary: 'default', default: 'outline', danger: 'destructive' } as const;

/** A small confirm panel next to its trigger; a failing confirm keeps it open. */
export function Popconfirm({
  title,
  description,
  onConfirm,
  onCancel,
  okText,
  cancelText,
  okType = 'primary',
  placement = 'top',
  icon,
  disabled,
  open,
  onOpenChange,
  children,
}: PopconfirmProps) {
  const [own, setOwn] = useState(false);
  const [busy, setBusy] = useState(false);
  const shown = open ?? own;
  const change = (next: boolean): void => {
    if (open === undefined) setOwn(next);
    onOpenChange?.(next);
  };
  const confirm = async (): Promise<void> => {
    if (!onConfirm) return change(false);
    setBusy(true);
    try {
      await onConfirm();
      change(false);
    } catch (error) {
      logger.error('Popconfirm confirm error:', error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Popover open={shown} onOpenChange={(next) => !disabled && change(next)}>
      <PopoverTrigger asChild disabled={disabled}>
        {children}
      </PopoverTrigger>
      <PopoverContent side={placement} className="w-64" role="alertdialog">
        <div className="flex gap-2">
          <span className="mt-0.5 shrink-0">{icon ?? <AlertTriangle className="h-4 w-4 text-orange-500" />}</span>
          <div className="flex flex-col gap-1">
            <div className="text-sm font-medium">{title}</div>
            {description && <div className="text-xs text-muted-foreground">{description}</div>}
          </div>
        </div>
        <div className="mt-3 flex justify-end gap-2">
          <Button
            size="sm"
            variant="outline"
            className="h-7 text-xs"
            disabled={busy}
            onClick={() => {
              onCancel?.();
              change(false);
            }}
          >
            {cancelText ?? t('common:message_dialog.cancel', { defaultValue: '取消' })}
          </Button>
          <Button
            size="sm"
            variant={OK_VARIANT[okType]}
            className="h-7 text-xs"
            loading={busy}
            onClick={() => void confirm()}
          >
            {okText ?? t('common:message_dialog.ok', { defaultValue: '确定' })}
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}
