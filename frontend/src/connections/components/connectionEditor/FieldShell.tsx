// A field's label, its control, its description and its error.
import type { ReactNode } from 'react';

import { Label } from '@components';

export function FieldShell({
  label,
  required,
  error,
  description,
  htmlFor,
  children,
}: {
  label: string;
  required?: boolean;
  error?: string;
  description?: string;
  htmlFor?: string;
  children: ReactNode;
}) {
  return (
    <div className="space-y-1.5">
      <Label htmlFor={htmlFor} className="text-sm">
        {label}
        {required && <span className="ml-0.5 text-destructive">*</span>}
      </Label>
      {children}
      {description && <p className="text-xs text-muted-foreground">{description}</p>}
      {error && (
        <p
          className="text-xs text-destructive"
          data-testid={`field-error-${htmlFor?.replace('conn-field-', '') ?? ''}`}
        >
          {error}
        </p>
      )}
    </div>
  );
}
