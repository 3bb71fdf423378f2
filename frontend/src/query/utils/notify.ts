// Toasts of the query screens.
import { toast } from 'sonner';

export type NotifyType = 'success' | 'info' | 'warning' | 'error';

export function notify(type: NotifyType, text: string, description?: string): void {
  const options = description ? { description } : undefined;
  if (type === 'success') toast.success(text, options);
  else if (type === 'warning') toast.warning(text, options);
  else if (type === 'error') toast.error(text, options);
  else toast.info(text, options);
}
