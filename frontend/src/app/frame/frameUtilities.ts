// Small pieces the application frame installs once: the date library's locale following the
// interface language, and, inside the desktop window, no browser context menu or reload and
// developer keys outside editable places.
import dayjs from 'dayjs';
import 'dayjs/locale/en';
import 'dayjs/locale/zh-cn';
import { useEffect } from 'react';

import { isShellEnvironment, logger } from '@core';
import { useI18nStore } from '@i18n';

export function dateLocaleFor(language: string): string {
  return language === 'en-US' ? 'en' : 'zh-cn';
}

export function useDateLocaleSync(): void {
  const language = useI18nStore((state) => state.currentLanguage);
  useEffect(() => {
    const locale = dateLocaleFor(language);
    try {
      dayjs.locale(locale);
      logger.info('日期语言已切换:', locale);
    } catch (error) {
      logger.warn('日期语言切换失败:', locale, error);
    }
  }, [language]);
}

const EDITABLE =
  '.cm-editor, .cm-content, .cm6-editor-container, [contenteditable="true"], .ProseMirror, [role="textbox"]';

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    target.tagName === 'INPUT' ||
    target.tagName === 'TEXTAREA' ||
    target.closest(EDITABLE) !== null
  );
}

//! Keys the desktop window keeps from the browser engine (reload, developer tools, source).
export function isGuardedKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey'>): boolean {
  const key = event.key;
  if (key === 'F5' || key === 'F12') return true;
  if (!event.ctrlKey) return false;
  if (event.shiftKey) return ['I', 'C', 'J', 'K'].includes(key.toUpperCase());
  return ['r', 'u'].includes(key.toLowerCase());
}

let guardInstalled = false;

export function installProductionGuard(): void {
  if (!isShellEnvironment()) {
    logger.info('浏览器环境：保留右键菜单和快捷键用于调试');
    return;
  }
  if (guardInstalled) return;
  guardInstalled = true;
  logger.info('桌面环境：禁用浏览器右键菜单和快捷键');
  const install = () => {
    try {
      document.addEventListener('contextmenu', (event) => {
        // The page's own menus open on pointer-down of Radix triggers; only the engine's is stopped.
        if (!event.defaultPrevented) event.preventDefault();
      });
      document.addEventListener('keydown', (event) => {
        if (isGuardedKey(event) && !isEditableTarget(event.target)) event.preventDefault();
      });
      logger.debug('✅ 生产环境安全措施已启用：已禁用右键菜单和浏览器快捷键');
    } catch (error) {
      logger.error('❌ 设置上下文菜单禁用器失败:', error);
    }
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install, { once: true });
  else install();
}
