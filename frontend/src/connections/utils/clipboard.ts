// Copies through the shell's clipboard, falling back to the page's own clipboard access; the
// outcome is reported as a toast and returned.
import { invokeShell, logger } from '@core';

import { notify } from './notify';

export async function copyText(text: string, successMessage?: string): Promise<boolean> {
  try {
    await invokeShell('plugin:clipboard-manager|write_text', { text });
  } catch (shellError) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (pageError) {
      logger.warn('复制到剪贴板失败:', shellError, pageError);
      notify.error('复制失败');
      return false;
    }
  }
  if (successMessage) notify.success(successMessage);
  return true;
}
