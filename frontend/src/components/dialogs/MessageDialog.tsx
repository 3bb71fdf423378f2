// A small modal for information, warnings, errors, confirmations and one-line prompts.
import { AlertTriangle, HelpCircle, Info } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { localizeBackendText, logger } from '@core';
import { t } from '@i18n';

import { Button } from '../ui/button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../ui/dialog';
import { Input } from '../ui/input';

export type MessageDialogType = 'info' | 'warning' | 'error' | 'confirm' | 'prompt';

export interface MessageDialogOptions {
  title?: string;
  message: string;
  type?: MessageDialogType;
  placeholder?: string;
  defaultValue?: string;
  confirmText?: string;
  cancelText?: string;
  onConfirm?: (value?: string) => unknown;
  onCancel?: () => void;
}

const TITLES: Readonly<Record<MessageDialogType, string>> = {
  warning: 'common:message_dialog.warning',
  error: 'common:message_dialog.error',
  confirm: 'common:message_dialog.confirm',
  prompt: 'common:message_dialog.prompt',
  info: 'common:message_dialog.info',
};
const DEFAULT_TITLES: Readonly<Record<MessageDialogType, string>> = {
  warning: '警告',
  error: '错误',
  confirm: '确认',
  prompt: '输入',
  info: '信息',
};

function Icon({ type }: { type: MessageDialogType }) {
  if (type === 'warning' || type === 'error') return <AlertTriangle className="h-5 w-5 text-yellow-500" />;
  if (type === 'confirm') return <HelpCircle className="h-5 w-5 text-blue-500" />;
  return <Info className="h-5 w-5 text-blue-500" />;
}

export interface MessageDialogProps {
  isOpen: boolean;
  onClose: () => void;
  options: MessageDialogOptions;
}

export function MessageDialog({ isOpen, onClose, options }: MessageDialogProps) {
  const type = options.type ?? 'info';
  const [value, setValue] = useState(options.defaultValue ?? '');
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const asks = type === 'confirm' || type === 'prompt';

  useEffect(() => {
    if (isOpen) setValue(options.defaultValue ?? '');
  }, [isOpen, options.defaultValue]);

  const confirm = async (): Promise<void> => {
    setBusy(true);
    try {
      await options.onConfirm?.(type === 'prompt' ? value.trim() : undefined);
    } catch (error) {
      logger.error('Dialog confirm error:', error);
    } finally {
      setBusy(false);
      onClose();
    }
  };
  const cancel = (): void => {
    options.onCancel?.();
    onClose();
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && !busy && cancel()}>
      <DialogContent
        className="max-w-md"
        hideClose
        onOpenAutoFocus={(event) => {
          if (type === 'prompt') {
            event.preventDefault();
            input.current?.focus();
          }
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.shiftKey && !busy) {
            event.preventDefault();
            void confirm();
          }
        }}
      >
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <Icon type={type} />
            {options.title ?? t(TITLES[type], { defaultValue: DEFAULT_TITLES[type] })}
          </DialogTitle>
        </DialogHeader>
        <p className="whitespace-pre-wrap break-words text-sm">
          {type === 'error' || type === 'warning' ? localizeBackendText(options.message) : options.message}
        </p>
        {type === 'prompt' && (
          <Input
            ref={input}
            aria-label={t('common:message_dialog.input_label', { defaultValue: '输入内容' })}
            placeholder={options.placeholder}
            value={value}
            onChange={(event) => setValue(event.target.value)}
          />
        )}
        <DialogFooter>
          {asks && (
            <Button variant="outline" disabled={busy} onClick={cancel}>
              {options.cancelText ?? t('common:message_dialog.cancel', { defaultValue: '取消' })}
            </Button>
          )}
          <Button
            variant={type === 'warning' || type === 'error' ? 'destructive' : 'default'}
            disabled={busy}
            onClick={() => void confirm()}
          >
            {busy
              ? t('common:message_dialog.busy', { defaultValue: '处理中...' })
              : (options.confirmText ?? t('common:message_dialog.ok', { defaultValue: '确定' }))}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
