// One field of the editor's form, drawn by its kind: a switch, a choice, a text area, a number
// or a line of text, with the names the server offers beside it.
import type { ReactNode } from 'react';

import {
  Button,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
} from '@components';
import { useTranslation } from '@i18n';

import { labelOf, optionsOf } from '../../connectors/base';
import type { Connector, FieldDescriptor, FormValue, FormValues } from '../../connectors/types';
import { NO_AUTOFILL } from './editorValues';
import { FieldShell } from './FieldShell';

type T = (key: string, options?: Record<string, unknown>) => string;

export interface FieldControlProps {
  field: FieldDescriptor;
  values: FormValues;
  error?: string;
  onChange: (value: FormValue) => void;
  connector: Connector | undefined;
  editMode: boolean;
  kept: boolean;
  /** Names the server offers for this field, each a click away. */
  offered?: string[];
}

interface ControlProps extends FieldControlProps {
  t: T;
  id: string;
  disabled: boolean;
  placeholder: string | undefined;
}

function textOf(value: FormValue | undefined): string {
  return value === undefined || value === null ? '' : String(value);
}

function SelectControl({ id, field, values, onChange, connector, t, disabled, placeholder }: ControlProps) {
  let options = optionsOf(field, values);
  if (field.name === 'defaultQueryLanguage' && options.length === 0)
    options = connector?.getQueryLanguageOptions?.(String(values.version ?? '')) ?? [];
  const value = values[field.name];
  const current = value === undefined || value === null ? String(field.defaultValue ?? '') : String(value);
  return (
    <Select value={current || undefined} onValueChange={(next) => onChange(next)} disabled={disabled}>
      <SelectTrigger id={id} data-testid={id}>
        <SelectValue placeholder={placeholder ?? t('select_placeholder')} />
      </SelectTrigger>
      <SelectContent position="popper">
        {options.map((option) => (
          <SelectItem key={option.value} value={option.value}>
            {option.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

function TypedControl(props: ControlProps): ReactNode {
  const { id, field, values, onChange, t, kept, disabled, placeholder } = props;
  const value = values[field.name];
  if (field.type === 'select') return <SelectControl {...props} />;
  if (field.type === 'textarea')
    return (
      <textarea
        id={id}
        rows={field.rows ?? 2}
        value={value === undefined ? '' : String(value)}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        className="flex w-full rounded-md border border-input bg-background px-3 py-2 text-sm ring-offset-background placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        {...NO_AUTOFILL}
      />
    );
  if (field.type === 'number')
    return (
      <Input
        id={id}
        type="number"
        inputMode="numeric"
        className="[appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none"
        min={field.min}
        max={field.max}
        step={field.step}
        value={textOf(value)}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value === '' ? '' : Number(event.target.value))}
      />
    );
  const secret = field.type === 'password';
  return (
    <Input
      id={id}
      type={secret ? 'password' : 'text'}
      value={textOf(value)}
      placeholder={secret && kept ? t('secret_kept_placeholder') : placeholder}
      disabled={disabled}
      onChange={(event) => onChange(event.target.value)}
      {...NO_AUTOFILL}
      autoComplete={secret ? 'new-password' : 'off'}
    />
  );
}

function OfferedNames({ field, values, onChange, t, offered }: FieldControlProps & { t: T }) {
  if (!offered || offered.length === 0) return null;
  const value = values[field.name];
  return (
    <div className="flex flex-wrap items-center gap-1 pt-1" data-testid={`offered-${field.name}`}>
      <span className="text-xs text-muted-foreground">{t('offered_by_server')}</span>
      {offered.map((name) => (
        <Button
          key={name}
          type="button"
          size="sm"
          variant={value === name ? 'secondary' : 'outline'}
          className="h-6 px-2 text-xs"
          aria-pressed={value === name}
          onClick={() => onChange(name)}
        >
          {name}
        </Button>
      ))}
    </div>
  );
}

export function FieldControl(props: FieldControlProps) {
  const { field, values, error, onChange } = props;
  const { t } = useTranslation('connections');
  const id = `conn-field-${field.name}`;
  const label = labelOf(field, values);
  const disabled = field.disabled?.(values) ?? false;
  const description = typeof field.description === 'function' ? field.description(values) : field.description;
  const placeholder = typeof field.placeholder === 'function' ? field.placeholder(values) : field.placeholder;

  if (field.type === 'switch') {
    return (
      <div className="flex items-start gap-3 rounded-md border p-3">
        <Switch
          id={id}
          checked={values[field.name] === true}
          disabled={disabled}
          onCheckedChange={(checked) => onChange(checked)}
        />
        <div className="space-y-0.5">
          <Label htmlFor={id} className="text-sm">
            {label}
          </Label>
          {description && <p className="text-xs text-muted-foreground">{description}</p>}
        </div>
      </div>
    );
  }
  return (
    <FieldShell label={label} required={field.required} error={error} description={description} htmlFor={id}>
      <TypedControl {...props} t={t} id={id} disabled={disabled} placeholder={placeholder} />
      <OfferedNames {...props} t={t} />
    </FieldShell>
  );
}
