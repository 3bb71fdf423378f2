// The menu's actions on the page itself: opening a file, checking for updates, the clipboard,
// the window's full screen and zoom, the statuses, the editor's focus and the extension runtime.
import {
  failureHasKey,
  FileApi,
  logger,
  pickFiles,
  sendPageEvent,
  showMessage,
  transportKind,
  userErrorText,
} from '@core';
import { useConnectionStore } from '@connections';

import { updateCheckFailureText } from '../updater/checkFailure';
import { updaterService } from '../updater/updaterService';
import { clipboardAction, sendKey } from './clipboardActions';
import type { MenuDeps } from './menuActions';
import { menuText as m } from './menuSwitches';

async function openFile(): Promise<void> {
  try {
    // In browser mode the browser's own picker, whose file the back end then keeps.
    const answer = await pickFiles({
      title: m('native.fileOperations.openFileTitle'),
      filters: [
        { name: m('native.fileOperations.sqlFiles'), extensions: ['sql'] },
        { name: m('native.fileOperations.textFiles'), extensions: ['txt'] },
        { name: m('native.fileOperations.allFiles'), extensions: ['*'] },
      ],
    });
    if (!answer) {
      logger.debug('用户取消了文件选择');
      return;
    }
    const content = await FileApi.readText(answer.path);
    // The browser's file was kept under a path of the program's own: the tab knows it by its name.
    const filename = transportKind() === 'browser' ? answer.name : answer.path;
    const taken = sendPageEvent('open-file-content', { content, filename }) !== 'none';
    if (taken) showMessage.success(m('native.fileOperations.fileOpened'), undefined, 'system');
    else logger.warn('打开的文件无人接收:', answer.path);
  } catch (error) {
    if (failureHasKey(error, 'open_dialog_cancelled')) {
      logger.debug('用户取消了文件选择');
      return;
    }
    logger.error('打开文件失败:', error);
    showMessage.error(userErrorText(error, { file: 'read' }), undefined, 'system');
  }
}

async function checkUpdates(): Promise<void> {
  showMessage.info(m('native.helpSystem.checkingUpdates'), undefined, 'system');
  try {
    // A version found and not skipped also opens the update dialog.
    const info = await updaterService.manualCheck();
    if (info?.available && !info.is_skipped)
      showMessage.success(
        m('native.helpSystem.newVersionFound', { version: info.latest_version }),
        undefined,
        'system',
      );
    else if (info?.is_skipped)
      showMessage.info(m('native.helpSystem.versionSkipped', { version: info.latest_version }), undefined, 'system');
    else showMessage.success(m('native.helpSystem.latestVersion'), undefined, 'system');
  } catch (error) {
    logger.error('检查更新失败:', error);
    showMessage.error(updateCheckFailureText(error), undefined, 'system');
  }
}

type ZoomStyle = CSSStyleDeclaration & { zoom?: string };

function sendToExtension(message: unknown): boolean {
  const runtime = (window as { chrome?: { runtime?: { sendMessage?: (value: unknown) => void } } }).chrome?.runtime;
  if (typeof runtime?.sendMessage !== 'function') return false;
  try {
    runtime.sendMessage(message);
    return true;
  } catch (error) {
    logger.debug('扩展运行时不接收消息:', error);
    return false;
  }
}

type PageMembers =
  | 'openFile'
  | 'checkUpdates'
  | 'clipboard'
  | 'keyToFocused'
  | 'toggleFullscreen'
  | 'zoom'
  | 'setZoom'
  | 'setShortcutsFlag'
  | 'refreshStatuses'
  | 'focusEditor'
  | 'sendToExtension';

export const menuPageActions: Pick<MenuDeps, PageMembers> = {
  openFile,
  checkUpdates,
  clipboard: clipboardAction,
  keyToFocused: sendKey,
  toggleFullscreen() {
    if (document.fullscreenElement) void document.exitFullscreen();
    else void document.documentElement.requestFullscreen();
  },
  zoom: () => Number((document.body.style as ZoomStyle).zoom || 1) || 1,
  setZoom: (value) => {
    (document.body.style as ZoomStyle).zoom = String(value);
  },
  setShortcutsFlag: () => logger.debug('快捷键列表请求'),
  refreshStatuses: () => {
    // Each status as the back end holds it now.
    const store = useConnectionStore.getState();
    for (const connection of store.connections)
      void store
        .refreshConnectionStatus(connection.id)
        .catch((error: unknown) => logger.warn('刷新连接状态失败:', error));
  },
  focusEditor: () =>
    requestAnimationFrame(() =>
      document.querySelector<HTMLElement>('[data-testid="active-editor"] .cm-content')?.focus(),
    ),
  sendToExtension,
};
