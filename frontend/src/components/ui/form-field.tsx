// The rows a form is made of: a label over its control, a labelled choice list, and the frame of a
// dialog (title, description, body, footer).
import type { ReactElement, ReactNode } from 'react';

import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from './dialog';
import { Label } from './label';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './select';

export interface FieldProps {
  label: ReactNode;
  /** The control's id, which the label names. */
  htmlFor?: string;
  className?: string;
  labelClassName?: string;
  children: ReactNode;
}

/** A label over its control. */
export function Field({ label, htmlFor, className = 'space-y-1', labelClassName, children }: FieldProps): ReactElement {
  return (
    <div className={className}>
      <Label htmlFor={htmlFor} className={labelClassName}>
        {label}
      </Label>
      {children}
    </div>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: ReactNode;
}

export interface SelectFieldProps<T extends string> extends Omit<FieldProps, 'children' | 'htmlFor'> {
  value: T;
  onChange: (value: T) => void;
  choices: readonly Choice<T>[];
  /** The trigger's id, which the label names. */
  id?: string;
  testId?: string;
  placeholder?: string;
  disabled?: boolean;
  triggerClassName?: string;
  /** Below the list, inside the row. */
  children?: ReactNode;
}

/** A label over a list of choices. */
export function SelectField<T extends string>(props: SelectFieldProps<T>): ReactElement {
  return (
    <Field label={props.label} htmlFor={props.id} className={props.className} labelClassName={props.labelClassName}>
      <Select value={props.value} onValueChange={(value) => props.onChange(value as T)} disabled={props.disabled}>
        <SelectTrigger id={props.id} className={props.triggerClassName} data-testid={props.testId}>
          <SelectValue placeholder={props.placeholder} />
        </SelectTrigger>
        <SelectContent>
          {props.choices.map((choice) => (
            <SelectItem key={choice.value} value={choice.value}>
              {choice.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      {props.children}
    </Field>
  );
}

/** Choices whose labels are the values themselves. */
export function plainChoices<T extends string>(values: readonly T[]): Choice<T>[] {
  return values.map((value) => ({ value, label: value }));
}

export interface DialogFrameProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  descriptionClassName?: string;
  testId?: string;
  className?: string;
  children: ReactNode;
  /** The footer's buttons; no footer without them. */
  footer?: ReactNode;
}

/** A dialog's frame: closing it (escape, the cross, outside) calls `onClose`. */
export function DialogFrame(props: DialogFrameProps): ReactElement {
  return (
    <Dialog open={props.open} onOpenChange={(next) => !next && props.onClose()}>
      <DialogContent className={props.className} data-testid={props.testId}>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          {props.description !== undefined && (
            <DialogDescription className={props.descriptionClassName}>{props.description}</DialogDescription>
          )}
        </DialogHeader>
        {props.children}
        {props.footer !== undefined && <DialogFooter>{props.footer}</DialogFooter>}
      </DialogContent>
    </Dialog>
  );
}
