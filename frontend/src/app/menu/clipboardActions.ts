// Cut, copy and paste from the menu, on whatever has the focus.
import { logger } from '@core';

import { ShellApi } from '../api/shellApi';

const EDITOR = '.cm-editor, .cm-content, .cm6-editor-container';

async function writeClipboard(text: string): Promise<void> {
  try {
    await ShellApi.writeClipboard(text);
  } catch {
    await navigator.clipboard.writeText(text);
  }
}

async function readClipboard(): Promise<string> {
  try {
    return await ShellApi.readClipboard();
  } catch {
    return navigator.clipboard.readText();
  }
}

function isTextField(element: Element | null): element is HTMLInputElement | HTMLTextAreaElement {
  return (
    element instanceof HTMLTextAreaElement ||
    (element instanceof HTMLInputElement &&
      ['text', 'search', 'url', 'email', 'password', 'number', 'tel', ''].includes(element.type))
  );
}

export async function clipboardAction(action: 'cut' | 'copy' | 'paste'): Promise<void> {
  const focused = document.activeElement;
  if (isTextField(focused)) {
    if (action === 'paste') {
      focused.dispatchEvent(new KeyboardEvent('keydown', { key: 'v', ctrlKey: true, bubbles: true, cancelable: true }));
      return;
    }
    const start = focused.selectionStart ?? 0;
    const end = focused.selectionEnd ?? 0;
    if (start === end) return;
    await writeClipboard(focused.value.slice(start, end));
    if (action === 'cut') {
      focused.setRangeText('', start, end, 'start');
      focused.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return;
  }
  if (focused?.closest(EDITOR)) {
    // The engine's command answers false when it refuses (pasting usually); that is a failure
    // as much as an exception.
    let done: boolean;
    try {
      done = document.execCommand(action);
    } catch {
      done = false;
    }
    if (done) return;
    logger.debug('编辑器剪贴板命令未执行，改用剪贴板接口:', action);
    if (action === 'paste') {
      const text = await readClipboard();
      focused.dispatchEvent(
        new InputEvent('input', { bubbles: true, cancelable: true, data: text, inputType: 'insertFromPaste' }),
      );
      document.execCommand('insertText', false, text);
    } else {
      await writeClipboard(window.getSelection()?.toString() ?? '');
      if (action === 'cut') document.execCommand('delete');
    }
    return;
  }
  if (action === 'paste') return;
  const selection = window.getSelection();
  const text = selection?.toString() ?? '';
  if (text === '') return;
  await writeClipboard(text);
  if (action === 'cut') selection?.deleteFromDocument();
}

//! A synthetic Ctrl+key on the focused element: for undo and redo, only inside the code editor
//! (else the document), for find and replace only when something has the focus.
export function sendKey(key: string, options: { inEditorOnly?: boolean; requireFocus?: boolean }): void {
  const focused = document.activeElement;
  if (options.requireFocus && (!focused || focused === document.body)) return;
  const target: EventTarget = options.inEditorOnly
    ? focused?.closest(EDITOR)
      ? focused
      : document
    : (focused ?? document);
  target.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true, cancelable: true }));
}
