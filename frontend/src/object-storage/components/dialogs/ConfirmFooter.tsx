// The footer the object-storage dialogs share: cancel, and confirm what the dialog holds.
import { Button, DialogFooter } from '@components';

export function ConfirmFooter({
  t,
  onCancel,
  onConfirm,
  disabled,
}: {
  t: (key: string) => string;
  onCancel: () => void;
  onConfirm: () => void;
  disabled?: boolean;
}) {
  return (
    <DialogFooter>
      <Button variant="outline" onClick={onCancel}>
        {t('common:cancel')}
      </Button>
      <Button data-testid="s3-dialog-ok" disabled={disabled} onClick={onConfirm}>
        {t('common:confirm')}
      </Button>
    </DialogFooter>
  );
}
