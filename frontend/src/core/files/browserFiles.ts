// Files in and out of the page. The window has the system's file dialogs; a browser has its own
// download and file picker, and the back end keeps what passes through them: a save dialog answers
// a file the back end writes and the browser then downloads (streamed, never held by the page), and
// a file the picker chose is sent to the back end as the upload of an object is, which answers a path
// the page's file commands may use.
import { t } from '@i18n';

import { invoke } from '../api/invoke';
import type { FileDialogResult, FileFilter } from '../api/records';
import { browserInvokeKey, invokeWithBody, transportKind } from '../api/shell';
import { showMessage } from '../notifications/toast';
import { logger } from '../utils/logger';

/** How long the frame of a download stays on the page: the browser has taken the answer long before. */
const FRAME_LIFETIME_MS = 120_000;

/** Asks where to save. In browser mode the answer is a file of the back end's, with a `download`
 * token; null when the user cancelled. Rejects with the dialog's own failure. */
export async function chooseSaveTarget(defaultPath: string, filters: FileFilter[]): Promise<FileDialogResult | null> {
  const answer = await invoke('save_file_dialog', { params: { default_path: defaultPath, filters } });
  return answer?.path ? answer : null;
}

/** What the user knows a saved file by: its path, or in browser mode the name of the download. */
export function savedFileLabel(target: FileDialogResult): string {
  return target.download ? target.name : target.path;
}

function refusalText(frame: HTMLIFrameElement): string {
  const text = frame.contentDocument?.body?.textContent?.trim() ?? '';
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === 'string' ? parsed : text;
  } catch {
    return text;
  }
}

/** Hands a written file to the browser's download when the back end keeps it for one; nothing in
 * the window, where the file is where the user chose. A refusal of the download is shown. */
export function deliverSavedFile(target: FileDialogResult): void {
  const key = browserInvokeKey();
  if (!target.download || !key) return;
  // A frame of its own per download: a later submission into a shared one could cancel an
  // earlier download whose answer has not begun.
  const frame = document.createElement('iframe');
  frame.name = `tessaline-download-${target.download.slice(0, 16)}`;
  frame.style.display = 'none';
  frame.dataset.testid = 'browser-download-frame';
  document.body.append(frame);
  // A download never loads a page into the frame: one that does is the server's refusal.
  frame.addEventListener('load', () => {
    if (frame.contentWindow?.location.href === 'about:blank') return;
    const reason = refusalText(frame) || t('common:download_refused', { defaultValue: 'refused' });
    logger.error('下载被拒绝:', reason);
    showMessage.error(t('common:download_failed', { name: target.name, reason }));
  });
  const form = document.createElement('form');
  form.method = 'POST';
  form.action = `/download/${encodeURIComponent(target.download)}`;
  form.target = frame.name;
  form.style.display = 'none';
  const field = document.createElement('input');
  field.type = 'hidden';
  field.name = 'key';
  field.value = key;
  form.append(field);
  document.body.append(form);
  form.submit();
  form.remove();
  setTimeout(() => frame.remove(), FRAME_LIFETIME_MS);
}

/** The picker's accept list: every extension of the filters, none when one of them takes any file. */
export function acceptOf(filters: FileFilter[] | undefined): string {
  const extensions = (filters ?? []).flatMap((filter) => filter.extensions);
  if (extensions.length === 0 || extensions.some((extension) => extension === '*' || extension === '')) return '';
  return [...new Set(extensions.map((extension) => `.${extension.replace(/^\./, '')}`))].join(',');
}

function browserPicker(filters: FileFilter[] | undefined, multiple: boolean): Promise<File[] | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = multiple;
    const accept = acceptOf(filters);
    if (accept) input.accept = accept;
    input.style.display = 'none';
    input.dataset.testid = 'browser-file-picker';
    const done = (files: File[] | null) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener('change', () => done(input.files?.length ? Array.from(input.files) : null), {
      once: true,
    });
    input.addEventListener('cancel', () => done(null), { once: true });
    document.body.append(input);
    input.click();
  });
}

export interface PickFilesOptions {
  title?: string;
  filters?: FileFilter[];
  multiple?: boolean;
}

/** The files the user chose to open, as the open dialog answers them (`paths` with a multiple
 * choice); null when none was chosen. In browser mode the browser's picker asks, and each file is
 * sent to the back end first. Call it straight from the user's click: a browser shows its picker
 * only then. */
export async function pickFiles(options: PickFilesOptions = {}): Promise<FileDialogResult | null> {
  const { title, filters, multiple = false } = options;
  if (transportKind() !== 'browser') {
    const answer = await invoke('open_file_dialog', {
      ...(title ? { title } : {}),
      ...(filters ? { filters } : {}),
      multiple,
    });
    return answer?.path ? answer : null;
  }
  const files = await browserPicker(filters, multiple);
  if (!files) return null;
  const kept: FileDialogResult[] = [];
  for (const file of files)
    kept.push(await invokeWithBody<FileDialogResult>('open_file_dialog', { name: file.name }, file));
  const first = kept[0]!;
  return multiple ? { ...first, paths: kept.map((entry) => entry.path) } : first;
}
