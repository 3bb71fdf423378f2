// The editor's two actions: test the form as it stands, and save it.
import { connectionFailureText, failureText, logger } from '@core';
import { useTranslation } from '@i18n';

import { ConnectionApi } from '../../api/connectionApi';
import { omitUntouchedSecrets } from '../../connectors/secretFields';
import type { ConnectionConfig, ConnectionTestResult } from '../../types';
import { notify } from '../../utils/notify';
import { sectionTab, unchangedSinceStored } from './editorValues';
import type { ConnectionForm } from './useConnectionForm';

type T = (key: string, options?: Record<string, unknown>) => string;

interface EditorContext {
  form: ConnectionForm;
  connection: ConnectionConfig | undefined;
  t: T;
}

function convert({ form }: EditorContext): ConnectionConfig | null {
  const { connector, values, editMode, touched } = form;
  if (!connector) return null;
  const config = connector.toConnectionConfig(values);
  return editMode ? omitUntouchedSecrets(connector, config, touched) : config;
}

/** The test's answer: the stored record's when only it has the secret, else the form's. */
async function testAnswer(context: EditorContext): Promise<ConnectionTestResult> {
  const { form, connection } = context;
  const { connector, values, editMode, keptSecrets } = form;
  if (editMode && connection?.id && keptSecrets.size > 0 && unchangedSinceStored(connector!, values, connection)) {
    // Only the stored record has the secret: test that one.
    const started = performance.now();
    const result = await ConnectionApi.testConnection(connection.id);
    return { ...result, latency: Math.round(performance.now() - started) };
  }
  return connector!.testConfig(convert(context)!);
}

async function testForm(context: EditorContext): Promise<void> {
  const { form, t } = context;
  const { connector, values, keptSecrets } = form;
  if (!connector) return;
  // A test sends the form as it is: what saving would refuse is not sent either.
  const found = connector.validate(values, { keptSecrets });
  delete found.name;
  if (Object.keys(found).length > 0) {
    form.setErrors(found);
    const first = Object.keys(found)[0] as string;
    const sections = connector.getFormSections();
    form.setTab(sectionTab(sections.find((section) => section.fields.some((field) => field.name === first))?.id ?? ''));
    notify.error(Object.values(found)[0] as string);
    return;
  }
  form.setTesting(true);
  form.setTestResult(null);
  try {
    const result = await testAnswer(context);
    if (result.success) {
      form.setTestResult(result);
      notify.success(t('test_success'));
    } else {
      const message = result.error ? connectionFailureText(result) : t('test_failed');
      form.setTestResult({ ...result, error: message });
      notify.error(message);
    }
  } catch (failure) {
    const message = failureText(failure) ? connectionFailureText(failure) : t('test_failed');
    form.setTestResult({ success: false, error: message });
    notify.error(message);
  } finally {
    form.setTesting(false);
  }
}

export interface SaveRoads {
  createConnection: (config: ConnectionConfig) => Promise<string>;
  editConnection: (config: ConnectionConfig & { id: string }) => Promise<unknown>;
  onSuccess: (config: ConnectionConfig) => Promise<void> | void;
}

async function saveForm(context: EditorContext, roads: SaveRoads): Promise<void> {
  const { form, connection, t } = context;
  const { connector, values, keptSecrets, editMode } = form;
  if (!connector) return;
  const found = connector.validate(values, { keptSecrets });
  if (String(values.name ?? '').trim() === '') found.name = t('validation.name_required');
  if (Object.keys(found).length > 0) {
    form.setErrors(found);
    notify.error(t('save_failed'));
    return;
  }
  form.setSaving(true);
  try {
    const config = convert(context)!;
    if (editMode && connection?.id) {
      const withId = { ...config, id: connection.id, created_at: connection.created_at };
      await roads.editConnection(withId);
      await roads.onSuccess(withId);
    } else {
      const { id: _unused, ...rest } = config;
      const id = await roads.createConnection(rest as ConnectionConfig);
      await roads.onSuccess({ ...config, id });
    }
  } catch (failure) {
    logger.error('保存连接失败:', failure);
    notify.error(`${t('save_failed')}: ${connectionFailureText(failure)}`);
  } finally {
    form.setSaving(false);
  }
}

/** The editor's test and save, worded in the connections' texts. */
export function useEditorActions(form: ConnectionForm, connection: ConnectionConfig | undefined, roads: SaveRoads) {
  const { t } = useTranslation('connections');
  const context: EditorContext = { form, connection, t };
  return { test: () => testForm(context), save: () => saveForm(context, roads) };
}
