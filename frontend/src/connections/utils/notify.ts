// Toasts of the connections screens: the page's toasts, which are also recorded in the
// notification centre.
import { showMessage } from '@core';

export const notify = {
  success: (message: string) => void showMessage.success(message),
  error: (message: string) => void showMessage.error(message),
  info: (message: string) => void showMessage.info(message),
  warning: (message: string) => void showMessage.warning(message),
};
