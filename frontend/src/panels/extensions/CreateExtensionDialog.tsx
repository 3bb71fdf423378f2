// Adding an extension record of one kind. Secrets (a bearer token, a webhook's signing secret)
// are typed into password fields and go to the back end only.
import { useEffect, useState, type ReactElement } from 'react';

import { Field, FormDialog, Input } from '@components';
import { logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { failureMessage } from '../api/call';
import {
  EMPTY_DRAFT,
  extensionsApi,
  integrationOf,
  pluginOf,
  ruleOf,
  webhookOf,
  type ExtensionDraft,
  type ExtensionKind,
} from '../api/extensionsApi';

export interface CreateExtensionDialogProps {
  kind: ExtensionKind | null;
  onOpenChange(open: boolean): void;
  onCreated(): void;
}

const FIELDS: Record<ExtensionKind, (keyof ExtensionDraft)[]> = {
  plugins: ['name', 'version', 'author', 'description'],
  api: ['name', 'integrationType', 'endpoint', 'authType', 'token'],
  webhooks: ['name', 'url', 'events', 'secret'],
  automation: ['name', 'description', 'triggerType', 'actionType'],
};

const REQUIRED: Record<ExtensionKind, (keyof ExtensionDraft)[]> = {
  plugins: ['name'],
  api: ['name', 'endpoint'],
  webhooks: ['name', 'url', 'events'],
  automation: ['name'],
};

const SECRET_FIELDS = new Set<keyof ExtensionDraft>(['token', 'secret']);

export function CreateExtensionDialog({ kind, onOpenChange, onCreated }: CreateExtensionDialogProps): ReactElement {
  const { t } = useTranslation('extension');
  const [draft, setDraft] = useState<ExtensionDraft>(EMPTY_DRAFT);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (kind) setDraft(EMPTY_DRAFT);
  }, [kind]);

  const ready = kind !== null && REQUIRED[kind].every((key) => draft[key].trim() !== '') && !busy;

  const create = async (): Promise<void> => {
    if (!kind || !ready) return;
    setBusy(true);
    try {
      if (kind === 'plugins') await extensionsApi.installPlugin(pluginOf(draft));
      else if (kind === 'api') await extensionsApi.createApiIntegration(integrationOf(draft));
      else if (kind === 'webhooks') await extensionsApi.createWebhook(webhookOf(draft));
      else await extensionsApi.createAutomationRule(ruleOf(draft));
      showMessage.success(t('created', { name: draft.name.trim() }));
      onCreated();
      onOpenChange(false);
    } catch (error) {
      // The record may hold a secret: only the failure's text is logged.
      logger.error('创建扩展失败:', failureMessage(error));
      showMessage.error(t('create_failed'), undefined, 'extensions', failureMessage(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <FormDialog
      open={kind !== null}
      onClose={() => onOpenChange(false)}
      testId="create-extension-dialog"
      className="max-w-md"
      title={kind ? t(`create_title_${kind}`) : ''}
      description={kind ? t(`create_desc_${kind}`) : ''}
      formClassName="grid gap-3"
      onSubmit={() => void create()}
      cancelLabel={t('cancel')}
      submitLabel={t('create')}
      disabled={!ready}
      submitTestId="create-extension-submit"
    >
      {kind &&
        FIELDS[kind].map((key) => {
          if (key === 'token' && draft.authType !== 'bearer') return null;
          const id = `extension-field-${key}`;
          return (
            <Field key={key} className="grid gap-1" htmlFor={id} label={t(`field_${key}`)}>
              {key === 'authType' ? (
                <select
                  id={id}
                  data-testid={id}
                  className="h-9 rounded-md border border-input bg-background px-2 text-sm"
                  value={draft.authType}
                  onChange={(event) => setDraft({ ...draft, authType: event.target.value })}
                >
                  <option value="none">{t('auth_none')}</option>
                  <option value="bearer">{t('auth_bearer')}</option>
                </select>
              ) : (
                <Input
                  id={id}
                  data-testid={id}
                  type={SECRET_FIELDS.has(key) ? 'password' : 'text'}
                  autoComplete="off"
                  placeholder={t(`placeholder_${key}`, { defaultValue: '' })}
                  value={draft[key]}
                  onChange={(event) => setDraft({ ...draft, [key]: event.target.value })}
                />
              )}
            </Field>
          );
        })}
    </FormDialog>
  );
}
