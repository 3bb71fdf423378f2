// The IoTDB device form: a device is made with its first timeseries.
import { useEffect, useState } from 'react';

import { DialogFrame, Field, FormButtons, Input } from '@components';
import { notify } from '@connections';
import { useTranslation } from '@i18n';

import { IotdbApi } from '../../api/iotdbApi';
import { runWrite } from '../../utils/runWrite';
import { SeriesKindFields, useSeriesKind } from '../IotdbDialogs';

const NAME = /^[a-zA-Z_][a-zA-Z0-9_]*$/;

/** What keeps the device from being made, as a translation key; null when nothing. */
function deviceProblem(device: string, series: string): string | null {
  if (!device.trim()) return 'createDevice.errorDeviceNameRequired';
  if (!NAME.test(device)) return 'createDevice.errorDeviceNamePattern';
  if (!series.trim()) return 'createDevice.errorTimeseriesNameRequired';
  if (!NAME.test(series)) return 'createDevice.errorTimeseriesNamePattern';
  return null;
}

/** The device form's fields, empty again each time the dialog opens. */
function useDeviceForm(open: boolean) {
  const [device, setDevice] = useState('');
  const [series, setSeries] = useState('status');
  const kind = useSeriesKind();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const reset = () => {
    setDevice('');
    setSeries('status');
    kind.reset();
    setError(null);
  };
  useEffect(() => {
    if (open) reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  return { device, setDevice, series, setSeries, kind, error, setError, busy, setBusy, reset };
}

function DeviceFields({ form, storageGroup }: { form: ReturnType<typeof useDeviceForm>; storageGroup: string }) {
  const { t } = useTranslation('databaseExplorer');
  const { device, setDevice, series, setSeries, kind, error } = form;
  return (
    <div className="space-y-3">
      <Field htmlFor="create-device-name" label={t('createDevice.deviceName')}>
        <Input id="create-device-name" value={device} onChange={(event) => setDevice(event.target.value)} />
      </Field>
      <Field htmlFor="create-device-series" label={t('createDevice.timeseriesName')}>
        <Input id="create-device-series" value={series} onChange={(event) => setSeries(event.target.value)} />
      </Field>
      <SeriesKindFields
        kind={kind}
        labels={[t('createDevice.dataType'), t('createDevice.encoding'), t('createDevice.compression')]}
        ids="create-device"
        className="space-y-1"
      />
      <div className="rounded-md bg-muted px-2 py-1 font-mono text-xs" data-testid="create-device-preview">
        {t('createDevice.preview')}: {storageGroup}.{device || '<device>'}.{series || '<timeseries>'}
      </div>
      <p className="text-xs text-muted-foreground">{t('createDevice.timeseriesHelp')}</p>
      {error && <p className="text-sm text-destructive">{error}</p>}
    </div>
  );
}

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
  const form = useDeviceForm(open);
  const { device, series, kind, setError, busy, setBusy, reset } = form;
  const submit = async () => {
    const problem = deviceProblem(device, series);
    if (problem) return setError(t(problem));
    if (!connectionId || !storageGroup) {
      notify.error(t('createDevice.errorNoConnection'));
      return;
    }
    setError(null);
    const { dataType, encoding, compression } = kind;
    await runWrite(
      setBusy,
      () =>
        IotdbApi.createTimeseries(connectionId, `${storageGroup}.${device}.${series}`, {
          dataType,
          encoding,
          compression,
        }),
      {
        success: t('createDevice.success', { deviceName: device }),
        failure: (error) => `${t('createDevice.failed')}: ${error}`,
      },
      () => {
        reset();
        onClose();
        onSuccess();
      },
    );
  };
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="create-device-dialog"
      className="max-w-lg"
      title={t('createDevice.title')}
      description={t('createDevice.description', { storageGroup })}
      footer={
        <FormButtons
          cancelLabel={t('createDevice.buttonCancel')}
          onCancel={() => {
            reset();
            onClose();
          }}
          submitLabel={busy ? t('createDevice.buttonCreating') : t('createDevice.buttonCreate')}
          onSubmit={() => void submit()}
          busy={busy}
          testId="create-device-submit"
        />
      }
    >
      <DeviceFields form={form} storageGroup={storageGroup} />
    </DialogFrame>
  );
}
