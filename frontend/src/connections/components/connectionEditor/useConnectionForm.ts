// The editor's state: the kind, the values typed and which were touched, the errors, the tab,
// and whether a test or a save is running.
import { useEffect, useMemo, useState } from 'react';

import { connectorRegistry } from '../../connectors/registry';
import { secretFieldNames } from '../../connectors/secretFields';
import type { FormValue, FormValues } from '../../connectors/types';
import type { ConnectionConfig, ConnectionTestResult } from '../../types';
import { initialValues, scalarValues, withChoice, type Tab } from './editorValues';

export function useConnectionForm(visible: boolean, connection: ConnectionConfig | undefined) {
  const registry = connectorRegistry();
  const editMode = !!connection;
  const [kind, setKind] = useState<string>(connection?.dbType || 'influxdb');
  const connector = registry.createConnector(kind);
  const [values, setValues] = useState<FormValues>(() => initialValues(connector, '', kind));
  const [touched, setTouched] = useState<Set<string>>(new Set());
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [testing, setTesting] = useState(false);
  const [testResult, setTestResult] = useState<ConnectionTestResult | null>(null);
  const [saving, setSaving] = useState(false);
  const [tab, setTab] = useState<Tab>('general');

  // Opening, or another connection to edit, starts afresh.
  useEffect(() => {
    if (!visible) {
      // Nothing typed, secrets included, stays in memory once the dialog is closed.
      setValues({});
      setTestResult(null);
      return;
    }
    setErrors({});
    setTestResult(null);
    setTouched(new Set());
    setTab('general');
    setTesting(false);
    setSaving(false);
    if (connection) {
      const editKind = connection.dbType || 'influxdb';
      setKind(editKind);
      const editor = registry.createConnector(editKind);
      setValues(editor ? editor.fromConnectionConfig(connection) : scalarValues(connection));
    } else {
      setKind('influxdb');
      setValues(initialValues(registry.createConnector('influxdb'), '', 'influxdb'));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible, connection]);

  // In edit mode a secret that was never touched keeps the stored one.
  const keptSecrets = useMemo(() => {
    if (!editMode || !connector) return new Set<string>();
    return new Set([...secretFieldNames(connector)].filter((field) => !touched.has(field)));
  }, [editMode, connector, touched]);

  const setValue = (name: string, value: FormValue) => {
    setValues((current) => withChoice(connector, current, touched, name, value));
    setTouched((current) => (current.has(name) ? current : new Set(current).add(name)));
    setErrors((current) => {
      if (!(name in current)) return current;
      const next = { ...current };
      delete next[name];
      return next;
    });
  };

  const chooseKind = (next: string) => {
    if (editMode || next === kind) return;
    setKind(next);
    setValues((current) => initialValues(registry.createConnector(next), String(current.name ?? ''), next));
    setTouched(new Set());
    setTestResult(null);
    setErrors({});
    setTab('general');
  };

  const running = { testing, setTesting, testResult, setTestResult, saving, setSaving };
  return {
    registry,
    editMode,
    kind,
    connector,
    values,
    touched,
    errors,
    setErrors,
    tab,
    setTab,
    keptSecrets,
    ...running,
    setValue,
    chooseKind,
  };
}

export type ConnectionForm = ReturnType<typeof useConnectionForm>;
