// A modal message dialog any code can open without owning a component; one DialogHost draws it.
import type { ReactNode } from 'react';

import { i18n } from '@i18n';

import { localizeBackendText } from '../errors/backendText';
import { logger } from '../utils/logger';

export type DialogType = 'info' | 'success' | 'error' | 'warning' | 'confirm';

export interface DialogConfig {
  type: DialogType;
  title?: string;
  content?: ReactNode;
  icon?: ReactNode;
  confirmText?: string;
  cancelText?: string;
  onConfirm?: () => unknown;
  onCancel?: () => void;
}

export interface DialogServiceState {
  isOpen: boolean;
  config: DialogConfig | null;
}

type Listener = (state: DialogServiceState) => void;

let state: DialogServiceState = { isOpen: false, config: null };
let resolver: ((answer: boolean) => void) | null = null;
let listener: Listener | null = null;

function update(next: DialogServiceState): void {
  state = next;
  listener?.(state);
}

function open(config: DialogConfig): Promise<boolean> {
  // Only one request is shown: an earlier unanswered one counts as cancelled.
  resolver?.(false);
  return new Promise<boolean>((resolve) => {
    resolver = resolve;
    update({ isOpen: true, config });
  });
}

function close(answer: boolean): void {
  const resolve = resolver;
  resolver = null;
  update({ isOpen: false, config: null });
  resolve?.(answer);
}

type TypedConfig = Omit<DialogConfig, 'type'>;

//! Button texts in the page's language; the Chinese ones until the translations are loaded.
function label(key: string, chinese: string): string {
  return i18n.isInitialized ? String(i18n.t(`common:message_dialog.${key}`, { defaultValue: chinese })) : chinese;
}

//! A failure's text shown in a dialog reads in the page's language too.
function shown(config: TypedConfig): TypedConfig {
  return typeof config.content === 'string' ? { ...config, content: localizeBackendText(config.content) } : config;
}

export const dialogService = {
  info: (config: TypedConfig) => open({ confirmText: label('got_it', '知道了'), ...config, type: 'info' }),
  success: (config: TypedConfig) => open({ confirmText: label('got_it', '知道了'), ...config, type: 'success' }),
  error: (config: TypedConfig) => open({ confirmText: label('got_it', '知道了'), ...shown(config), type: 'error' }),
  warning: (config: TypedConfig) => open({ confirmText: label('got_it', '知道了'), ...shown(config), type: 'warning' }),
  confirm: (config: TypedConfig | string) =>
    open({
      confirmText: label('ok', '确定'),
      cancelText: label('cancel', '取消'),
      ...(typeof config === 'string' ? { content: config } : config),
      type: 'confirm',
    }),

  /** The host's confirm: awaits `onConfirm`; a failure keeps the dialog open. */
  async confirmCurrent(): Promise<void> {
    const config = state.config;
    if (config?.onConfirm) {
      try {
        await config.onConfirm();
      } catch (error) {
        logger.error('Dialog onConfirm error:', error);
        return;
      }
    }
    close(true);
  },

  cancelCurrent(): void {
    state.config?.onCancel?.();
    close(false);
  },

  getState(): DialogServiceState {
    return state;
  },

  /** The mounted host; it reads the current state when it starts. */
  setListener(next: Listener | null): void {
    listener = next;
  },
};
