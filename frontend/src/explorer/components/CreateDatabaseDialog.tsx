// Creates an InfluxDB 1.x database, an IoTDB storage group or an InfluxDB 2.x bucket, by what
// the connection is.
import { useEffect, useState } from 'react';

import { Button, DialogFooter, DialogFrame, Field, FormButtons, Input, Label } from '@components';
import { useTranslation } from '@i18n';
import { explorerError } from '../utils/errors';
import { notify, useConnectionStore } from '@connections';

import { SchemaApi } from '../api/schemaApi';
import { NAME_PATTERN, retentionSeconds } from '../utils/statements';

// A storage group as the server names it ("root.sensor", "root.plant.line1") or without its root;
// each node letters (Chinese too), digits and underscores, as IoTDB allows in a database name.
const STORAGE_GROUP_PATTERN = /^(root\.)?[\p{L}\p{N}_]+(\.[\p{L}\p{N}_]+)*$/u;
import type { ExplorerNodeMetadata } from '../utils/treeModel';

export interface CreateDatabaseDialogProps {
  open: boolean;
  onClose: () => void;
  onSuccess: () => void;
  connectionId?: string;
  metadata?: ExplorerNodeMetadata;
}

type Variant = 'none' | 'bucket' | 'influx3' | 'database' | 'storageGroup' | 'generic';

export function createVariant(
  dbType: string | undefined,
  version: string | undefined,
  hasConnection: boolean,
): Variant {
  if (!hasConnection) return 'none';
  const kind = (dbType ?? 'influxdb').toLowerCase();
  const v = version ?? '';
  if (kind === 'influxdb') {
    if (v.includes('2.') || v.includes('2x')) return 'bucket';
    if (v.includes('3.') || v.includes('3x')) return 'influx3';
    return 'database';
  }
  if (kind === 'iotdb') return 'storageGroup';
  return 'generic';
}

const TEXTS: Record<Variant, { title: string; description: string; label: string; placeholder: string }> = {
  none: {
    title: 'title',
    description: 'descriptionNoConnection',
    label: 'labelDatabase',
    placeholder: 'placeholderGeneric',
  },
  bucket: {
    title: 'titleBucket',
    description: 'descriptionInfluxDB2',
    label: 'labelBucket',
    placeholder: 'placeholderSensorData',
  },
  influx3: {
    title: 'title',
    description: 'descriptionInfluxDB3',
    label: 'labelDatabase',
    placeholder: 'placeholderSensorData',
  },
  database: {
    title: 'title',
    description: 'descriptionInfluxDB1',
    label: 'labelDatabase',
    placeholder: 'placeholderSensorData',
  },
  storageGroup: {
    title: 'titleStorageGroup',
    description: 'descriptionIoTDB',
    label: 'labelStorageGroup',
    placeholder: 'placeholderIoTDB',
  },
  generic: {
    title: 'title',
    description: 'descriptionGeneric',
    label: 'labelDatabase',
    placeholder: 'placeholderGeneric',
  },
};

/** A 2.x bucket's organization is looked up for its id; the retention is read as seconds. */
async function createBucket(
  connectionId: string,
  organization: string,
  name: string,
  retention: string,
  description: string,
): Promise<void> {
  const org = await SchemaApi.organizationInfo(connectionId, organization);
  await SchemaApi.createBucket(connectionId, {
    name,
    orgId: org.id,
    retentionPeriod: retentionSeconds(retention),
    description: description.trim() || null,
  });
}

function DatabaseFields(props: {
  variant: ReturnType<typeof createVariant>;
  texts: (typeof TEXTS)[keyof typeof TEXTS];
  name: string;
  setName: (name: string) => void;
  description: string;
  setDescription: (text: string) => void;
  retention: string;
  setRetention: (text: string) => void;
  error: string | null;
  setError: (error: string | null) => void;
  k: (key: string, options?: Record<string, unknown>) => string;
}) {
  const { variant, texts, name, setName, description, setDescription, retention, setRetention, error, setError, k } =
    props;
  return (
    <div className="space-y-3">
      <div className="space-y-1.5">
        <Label htmlFor="create-db-name">
          {k(texts.label)}
          <span className="ml-0.5 text-destructive">*</span>
        </Label>
        <Input
          id="create-db-name"
          value={name}
          placeholder={texts.placeholder ? k(texts.placeholder) : ''}
          onChange={(event) => (setName(event.target.value), setError(null))}
          autoComplete="off"
        />
        {error && <p className="text-xs text-destructive">{error}</p>}
      </div>
      {variant === 'bucket' && (
        <Field className="space-y-1.5" htmlFor="create-db-retention" label={k('labelRetentionPolicy')}>
          <Input
            id="create-db-retention"
            value={retention}
            placeholder={k('placeholderRetentionPolicy')}
            onChange={(event) => setRetention(event.target.value)}
          />
        </Field>
      )}
      <Field className="space-y-1.5" htmlFor="create-db-description" label={k('labelDescription')}>
        <textarea
          id="create-db-description"
          rows={3}
          value={description}
          placeholder={k('placeholderDescription')}
          onChange={(event) => setDescription(event.target.value)}
          className="flex w-full rounded-md border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
      </Field>
    </div>
  );
}

/** The form's fields, empty again each time the dialog opens. */
function useDatabaseForm(open: boolean) {
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [retention, setRetention] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setName('');
    setDescription('');
    setRetention('');
    setError(null);
  }, [open]);
  return { name, setName, description, setDescription, retention, setRetention, error, setError, busy, setBusy };
}

function CreateFooter(props: {
  canCreate: boolean;
  busy: boolean;
  onClose: () => void;
  onSubmit: () => void;
  k: (key: string) => string;
}) {
  const { canCreate, busy, onClose, k } = props;
  return (
    <DialogFooter>
      {canCreate ? (
        <FormButtons
          cancelLabel={k('buttonCancel')}
          onCancel={onClose}
          cancelDisabled={busy}
          submitLabel={k(busy ? 'buttonCreating' : 'buttonCreate')}
          onSubmit={props.onSubmit}
          busy={busy}
          testId="create-database-submit"
          spinnerClassName="mr-2 h-4 w-4 animate-spin"
        />
      ) : (
        <Button variant="outline" onClick={onClose}>
          {k('buttonClose')}
        </Button>
      )}
    </DialogFooter>
  );
}

export function CreateDatabaseDialog({ open, onClose, onSuccess, connectionId, metadata }: CreateDatabaseDialogProps) {
  const { t } = useTranslation('databaseExplorer');
  const activeId = useConnectionStore((state) => state.activeConnectionId);
  const id = connectionId || activeId || undefined;
  const connection = useConnectionStore((state) =>
    id ? state.connections.find((record) => record.id === id) : undefined,
  );
  const variant = createVariant(connection?.dbType, connection?.version, !!connection);
  const texts = TEXTS[variant];
  const k = (key: string, options?: Record<string, unknown>) => t(`createDatabase.${key}`, options);
  const form = useDatabaseForm(open);
  const { name, setName, description, setDescription, retention, setRetention, error, setError, busy, setBusy } = form;

  const submit = async () => {
    if (!connection) {
      notify.error(k('errorNoConnection'));
      return;
    }
    const trimmed = name.trim();
    if (!trimmed) return setError(k('errorNameRequired', { label: k(texts.label) }));
    if (variant === 'storageGroup') {
      if (!STORAGE_GROUP_PATTERN.test(trimmed)) return setError(k('errorStorageGroupPattern'));
    } else if (!NAME_PATTERN.test(trimmed) || /^\d/.test(trimmed)) return setError(k('errorNamePattern'));
    setBusy(true);
    try {
      if (variant === 'bucket') {
        const organization = metadata?.organization;
        if (typeof organization !== 'string' || organization === '') {
          notify.error(k('errorNoOrganization'));
          return;
        }
        await createBucket(connection.id, organization, trimmed, retention, description);
        notify.success(k('successBucket', { name: trimmed }));
      } else {
        await SchemaApi.createDatabase(connection.id, trimmed);
        notify.success(k(variant === 'storageGroup' ? 'successStorageGroup' : 'successDatabase', { name: trimmed }));
      }
      onClose();
      onSuccess();
    } catch (failure) {
      const key =
        variant === 'storageGroup' ? 'failedStorageGroup' : variant === 'bucket' ? 'failedBucket' : 'failedDatabase';
      notify.error(`${k(key)}: ${explorerError(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const canCreate = variant !== 'none';
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="create-database-dialog"
      className="max-w-md"
      title={k(texts.title)}
      description={k(texts.description)}
    >
      {canCreate ? (
        <DatabaseFields
          {...{ variant, texts, name, setName, description, setDescription, retention, setRetention }}
          {...{ error, setError, k }}
        />
      ) : null}
      <CreateFooter canCreate={canCreate} busy={busy} onClose={onClose} onSubmit={() => void submit()} k={k} />
    </DialogFrame>
  );
}
