// The IoTDB device form: a device is made with its first timeseries.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
} from '@components';
import { notify } from '@connections';
import { useTranslation } from '@i18n';

import { IotdbApi } from '../../api/iotdbApi';
import { explorerError } from '../../utils/errors';
import { Choice, COMPRESSIONS, DATA_TYPES, ENCODINGS } from '../IotdbDialogs';

const NAME = /^[a-zA-Z_][a-zA-Z0-9_]*$/;

export function CreateDeviceDialog({
  open,
  onClose,
  onSuccess,
  connectionId,
  storageGroup,
}: {
  open: boolean;
  onClose: () => void;
  onSuccess: () => void;
  connectionId: string;
  storageGroup: string;
}) {
  const { t } = useTranslation('databaseExplorer');
  const [device, setDevice] = useState('');
  const [series, setSeries] = useState('status');
  const [dataType, setDataType] = useState('FLOAT');
  const [encoding, setEncoding] = useState('PLAIN');
  const [compression, setCompression] = useState('SNAPPY');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const reset = () => {
    setDevice('');
    setSeries('status');
    setDataType('FLOAT');
    setEncoding('PLAIN');
    setCompression('SNAPPY');
    setError(null);
  };
  useEffect(() => {
    if (open) reset();
  }, [open]);
  const submit = async () => {
    if (!device.trim()) return setError(t('createDevice.errorDeviceNameRequired'));
    if (!NAME.test(device)) return setError(t('createDevice.errorDeviceNamePattern'));
    if (!series.trim()) return setError(t('createDevice.errorTimeseriesNameRequired'));
    if (!NAME.test(series)) return setError(t('createDevice.errorTimeseriesNamePattern'));
    if (!connectionId || !storageGroup) {
      notify.error(t('createDevice.errorNoConnection'));
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await IotdbApi.createTimeseries(connectionId, `${storageGroup}.${device}.${series}`, {
        dataType,
        encoding,
        compression,
      });
      notify.success(t('createDevice.success', { deviceName: device }));
      reset();
      onClose();
      onSuccess();
    } catch (failure) {
      notify.error(`${t('createDevice.failed')}: ${explorerError(failure)}`);
    } finally {
      setBusy(false);
    }
  };
  const choice = (
    id: string,
    label: string,
    value: string,
    options: readonly string[],
    change: (v: string) => void,
  ) => (
    <div className="space-y-1">
      <Label htmlFor={id}>{label}</Label>
      <Choice id={id} value={value} options={options} onChange={change} />
    </div>
  );
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-w-lg" data-testid="create-device-dialog">
        <DialogHeader>
          <DialogTitle>{t('createDevice.title')}</DialogTitle>
          <DialogDescription>{t('createDevice.description', { storageGroup })}</DialogDescription>
        </DialogHeader>
        <div className="space-y-3">
          <div className="space-y-1">
            <Label htmlFor="create-device-name">{t('createDevice.deviceName')}</Label>
            <Input id="create-device-name" value={device} onChange={(event) => setDevice(event.target.value)} />
          </div>
          <div className="space-y-1">
            <Label htmlFor="create-device-series">{t('createDevice.timeseriesName')}</Label>
            <Input id="create-device-series" value={series} onChange={(event) => setSeries(event.target.value)} />
          </div>
          <div className="grid grid-cols-3 gap-2">
            {choice('create-device-type', t('createDevice.dataType'), dataType, DATA_TYPES, setDataType)}
            {choice('create-device-encoding', t('createDevice.encoding'), encoding, ENCODINGS, setEncoding)}
            {choice(
              'create-device-compression',
              t('createDevice.compression'),
              compression,
              COMPRESSIONS,
              setCompression,
            )}
          </div>
          <div className="rounded-md bg-muted px-2 py-1 font-mono text-xs" data-testid="create-device-preview">
            {t('createDevice.preview')}: {storageGroup}.{device || '<device>'}.{series || '<timeseries>'}
          </div>
          <p className="text-xs text-muted-foreground">{t('createDevice.timeseriesHelp')}</p>
          {error && <p className="text-sm text-destructive">{error}</p>}
        </div>
        <DialogFooter>
          <Button
            variant="outline"
            onClick={() => {
              reset();
              onClose();
            }}
          >
            {t('createDevice.buttonCancel')}
          </Button>
          <Button onClick={() => void submit()} disabled={busy} data-testid="create-device-submit">
            {busy && <Loader2 className="h-4 w-4 animate-spin" />}
            {busy ? t('createDevice.buttonCreating') : t('createDevice.buttonCreate')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
