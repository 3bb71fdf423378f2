// The devices of an IoTDB storage group, as the server listed them.
import { useTranslation } from '@i18n';

import { NameListDialog } from './DialogParts';

export function DeviceListDialog({
  open,
  onClose,
  storageGroup,
  devices,
}: {
  open: boolean;
  onClose: () => void;
  storageGroup: string;
  devices: string[];
}) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <NameListDialog
      open={open}
      onClose={onClose}
      testId="device-list-dialog"
      title={t('deviceList.title')}
      description={t('deviceList.description', { storageGroup, count: devices.length })}
      names={devices}
      labels={{
        placeholder: t('deviceList.searchPlaceholder'),
        empty: t('deviceList.noDevices'),
        noMatch: t('deviceList.noMatch'),
        showing: (shown, total) => t('deviceList.showing', { shown, total }),
      }}
      mono
    />
  );
}
