import type { ConnectionConfig, ConnectionTestResult } from '../types';

export type FormValue = string | number | boolean | undefined;
export type FormValues = Record<string, FormValue>;

export type FieldType = 'text' | 'password' | 'number' | 'select' | 'switch' | 'textarea';

export interface FieldOption {
  value: string;
  label: string;
}

export interface FieldDescriptor {
  name: string;
  label: string | ((values: FormValues) => string);
  type: FieldType;
  required?: boolean;
  defaultValue?: FormValue;
  placeholder?: string | ((values: FormValues) => string | undefined);
  description?: string | ((values: FormValues) => string | undefined);
  min?: number;
  max?: number;
  step?: number;
  width?: 'half' | 'full';
  options?: FieldOption[] | ((values: FormValues) => FieldOption[]);
  visible?: (values: FormValues) => boolean;
  disabled?: (values: FormValues) => boolean;
  validation?: (value: FormValue, values: FormValues) => string | undefined;
  rows?: number;
}

export interface FormSection {
  id: string;
  title: string;
  fields: FieldDescriptor[];
}

//! How the editor validates: in edit mode a secret the user never touched keeps the stored one,
//! so its required rule does not apply.
export interface ValidateOptions {
  keptSecrets?: ReadonlySet<string>;
}

export interface Connector {
  readonly type: string;
  readonly displayName: string;
  readonly icon: string;
  //! Form fields that carry secrets, with the record member each one becomes.
  readonly secretFields: ReadonlyArray<{ field: string; path: import('../utils/secrets').SecretPath }>;
  getFormSections(): FormSection[];
  validate(values: FormValues, options?: ValidateOptions): Record<string, string>;
  getDefaultConfig(): FormValues;
  //! The port a server of the kind (and of the version, where it has several) serves on.
  getDefaultPort(version?: string): number;
  toConnectionConfig(values: FormValues): ConnectionConfig;
  fromConnectionConfig(config: ConnectionConfig): FormValues;
  testConnection(values: FormValues): Promise<ConnectionTestResult>;
  testConfig(config: ConnectionConfig): Promise<ConnectionTestResult>;
  renderCustomField(field: FieldDescriptor, value: FormValue, onChange: (value: FormValue) => void): null;
  getVersionField?(): FieldDescriptor;
  getVersionOptions?(): FieldOption[];
  getQueryLanguageOptions?(version?: string): FieldOption[];
  getProviderField?(): FieldDescriptor;
  /** The settings a provider starts with (scheme, addressing) when the user picks it. */
  getProviderDefaults?(provider: string): FormValues;
  getProviderOptions?(): FieldOption[];
  getRegionOptions?(provider?: string): FieldOption[];
}
