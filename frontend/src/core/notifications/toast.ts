// Feedback for the user: a toast (one at a time) and a record in the notification centre.
import type { ReactNode } from 'react';
import { type ExternalToast, toast } from 'sonner';

import { t } from '@i18n';

import { PreferencesApi } from '../api/preferences';
import { localizeBackendText } from '../errors/backendText';
import { getNotificationSettings } from '../state/useUserPreferencesStore';
import { placeToast, type ToastPosition } from './placement';
import { notificationCenter } from './useNotificationStore';

export type { ToastPosition } from './placement';

const POSITIONS: Readonly<Record<string, ToastPosition>> = {
  topLeft: 'top-left',
  topCenter: 'top-center',
  topRight: 'top-right',
  bottomLeft: 'bottom-left',
  bottomCenter: 'bottom-center',
  bottomRight: 'bottom-right',
};

/** The preference's position in the toast facility's words; anything unknown is bottom right. */
export function toastPosition(position: string | undefined): ToastPosition {
  return (position && POSITIONS[position]) || 'bottom-right';
}

type Kind = 'success' | 'error' | 'warning' | 'info' | 'loading';

const TITLES: Readonly<Record<Kind, string>> = {
  success: '操作成功',
  error: '操作失败',
  warning: '警告',
  info: '信息',
  loading: '加载中',
};

const FALLBACKS: Readonly<Record<string, string>> = {
  error: 'operationFailed',
  warning: 'common:record_titles.warning',
};

const OPEN_DIALOG = '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]';

/** Whether a modal dialog is open on the page. */
export function dialogIsOpen(): boolean {
  return typeof document !== 'undefined' && document.querySelector(OPEN_DIALOG) !== null;
}

let audio: AudioContext | null = null;

/** A short tone for a notice, when the preferences ask for sound; a page that may not play stays silent. */
export function playNoticeSound(kind: Kind): void {
  if (getNotificationSettings().sound !== true || typeof window === 'undefined') return;
  try {
    const Context = window.AudioContext;
    if (!Context) return;
    audio ??= new Context();
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.frequency.value = kind === 'error' || kind === 'warning' ? 330 : 660;
    gain.gain.setValueAtTime(0.08, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.0001, audio.currentTime + 0.15);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
    oscillator.stop(audio.currentTime + 0.16);
  } catch {
    // No sound device: the notice is seen all the same.
  }
}

function message(kind: Kind) {
  return (shown: string, durationSeconds?: number, source = 'general', description?: string): void => {
    // A failure's text may carry the back end's words: in the page's language, always.
    const text = kind === 'error' || kind === 'warning' ? localizeBackendText(shown, FALLBACKS[kind]) : shown;
    const record = kind === 'loading' ? 'info' : kind;
    const recorded = description ? `${text}\n${description}` : text;
    notificationCenter[record](t(`common:record_titles.${kind}`, { defaultValue: TITLES[kind] }), recorded, source);
    toast.dismiss();
    const settings = getNotificationSettings();
    if (settings.enabled === false) return;
    const options: ExternalToast = {
      // At the preferences' position; over an open dialog where it covers neither its title nor
      // its buttons.
      position: placeToast(toastPosition(settings.position)),
      closeButton: true,
      dismissible: true,
      ...(durationSeconds !== undefined ? { duration: durationSeconds * 1000 } : {}),
      ...(description ? { description } : {}),
    };
    toast[kind](text, options);
    if (kind !== 'loading') playNoticeSound(kind);
  };
}

/** The notices that the notification switches of the same names turn on and off. */
export type NoticeKind = 'query_completion' | 'connection_status';

/**
 * A notice of query completion or of a connection's status: shown (and heard, and sent to the
 * desktop) only while the notifications and its own switch are on.
 */
export function showNotice(kind: NoticeKind, type: 'success' | 'info', text: string): void {
  const settings = getNotificationSettings();
  if (settings.enabled === false || settings[kind] === false) return;
  showMessage[type](text, undefined, kind === 'query_completion' ? 'query' : 'connection');
  // The back end shows it on the desktop (in browser mode the page does, through the event).
  if (settings.desktop === true) {
    echoes.push({ message: text, kind, until: Date.now() + ECHO_WINDOW_MS });
    void PreferencesApi.notifyDesktop({
      title: 'Tessaline',
      message: text,
      notification_type: kind,
      duration: null,
      actions: null,
    }).catch(() => {
      // A desktop without notifications: the toast was shown.
    });
  }
}

const ECHO_WINDOW_MS = 10_000;
const echoes: { message: string; kind: string; until: number }[] = [];

/** Whether a notification the back end announces is a notice this page sent (and recorded) itself; each is taken once. */
export function takeNoticeEcho(message: string, kind: string): boolean {
  const now = Date.now();
  for (let at = echoes.length - 1; at >= 0; at -= 1)
    if ((echoes[at] as { until: number }).until < now) echoes.splice(at, 1);
  const found = echoes.findIndex((echo) => echo.message === message && echo.kind === kind);
  if (found < 0) return false;
  echoes.splice(found, 1);
  return true;
}

export const showMessage = {
  success: message('success'),
  error: message('error'),
  warning: message('warning'),
  info: message('info'),
  loading: message('loading'),
  custom(content: ReactNode, options?: ExternalToast) {
    toast.dismiss();
    return toast(content, options);
  },
  promise<T>(promise: Promise<T>, options: Parameters<typeof toast.promise<T>>[1]) {
    return toast.promise(promise, options);
  },
};

export interface RichNotification {
  message: string;
  description?: ReactNode;
  duration?: number;
  icon?: ReactNode;
  id?: string | number;
  dismissible?: boolean;
  action?: { label: string; onClick: () => void };
  cancel?: { label: string; onClick?: () => void };
  onDismiss?: () => void;
  onAutoClose?: () => void;
}

type NotificationKind = Kind | 'custom';
const DEFAULT_DURATION_MS: Readonly<Record<NotificationKind, number | undefined>> = {
  success: 4000,
  warning: 4000,
  info: 4000,
  custom: 4000,
  error: 5000,
  loading: undefined,
};

function notification(kind: NotificationKind) {
  return (input: string | RichNotification) => {
    if (kind !== 'loading' && kind !== 'custom') toast.dismiss();
    const show = kind === 'custom' ? toast : toast[kind];
    if (typeof input === 'string') return show(input, { closeButton: true, dismissible: true });
    const duration = input.duration !== undefined ? input.duration * 1000 : DEFAULT_DURATION_MS[kind];
    return show(input.message, {
      description: input.description,
      icon: input.icon,
      id: input.id,
      dismissible: input.dismissible ?? true,
      closeButton: true,
      onDismiss: input.onDismiss,
      onAutoClose: input.onAutoClose,
      ...(input.action ? { action: { label: input.action.label, onClick: input.action.onClick } } : {}),
      ...(input.cancel ? { cancel: { label: input.cancel.label, onClick: input.cancel.onClick ?? (() => {}) } } : {}),
      ...(duration !== undefined ? { duration } : {}),
    });
  };
}

export const showNotification = {
  success: notification('success'),
  error: notification('error'),
  warning: notification('warning'),
  info: notification('info'),
  loading: notification('loading'),
  custom: notification('custom'),
};
