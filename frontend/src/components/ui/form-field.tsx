// The rows a form is made of: a label over its control, a labelled choice list, and the frame of a
// dialog (title, description, body, footer), its cancel and submit buttons, and a dialog that is one form.
import { ChevronDown, Loader2, type LucideIcon } from 'lucide-react';
import { Fragment, useLayoutEffect, useRef, useState, type ReactElement, type ReactNode } from 'react';

import { cn } from '@core';

import { Button, type ButtonProps } from './button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from './dialog';
import { Label } from './label';
import {
  SELECT_TRIGGER_CLASSES,
  Select,
  SelectContent,
  SelectItem,
  SelectSeparator,
  SelectTrigger,
  SelectValue,
} from './select';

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
  /** A line above it in the open list. */
  separated?: boolean;
}

export interface ChoiceListProps<T extends string> {
  /** None leaves the list to itself until a choice is made. */
  value: T | undefined;
  onChange: (value: T) => void;
  choices: readonly Choice<T>[];
  /** The trigger's id, which a label names. */
  id?: string;
  testId?: string;
  placeholder?: string;
  disabled?: boolean;
  /** The trigger's classes. */
  className?: string;
}

/** How a closed list was first reached: a pointer over it, the focus, or a press that opens it. */
type Reached = 'pointer' | 'focus' | 'press';

/**
 * A list of choices, closed to its trigger. Until a pointer or the focus first comes to it, only
 * the trigger is drawn, as the list's own would look: the list's machinery renders its items even
 * while closed, in every render of each screen that shows one.
 */
export function ChoiceList<T extends string>(props: ChoiceListProps<T>): ReactElement {
  const [reached, setReached] = useState<Reached | null>(null);
  return reached ? (
    <LiveChoiceList {...props} reached={reached} />
  ) : (
    <ClosedChoiceList {...props} onReach={setReached} />
  );
}

function ClosedChoiceList<T extends string>({
  onReach,
  ...props
}: ChoiceListProps<T> & { onReach: (how: Reached) => void }): ReactElement {
  const placeholder = props.value === undefined || props.value === '';
  const label = placeholder ? props.placeholder : props.choices.find((choice) => choice.value === props.value)?.label;
  return (
    <button
      type="button"
      role="combobox"
      aria-expanded={false}
      aria-autocomplete="none"
      dir="ltr"
      id={props.id}
      data-testid={props.testId}
      data-state="closed"
      data-placeholder={placeholder ? '' : undefined}
      data-disabled={props.disabled ? '' : undefined}
      disabled={props.disabled}
      className={cn(SELECT_TRIGGER_CLASSES, props.className)}
      onPointerEnter={() => onReach('pointer')}
      onFocus={() => onReach('focus')}
      onPointerDown={(event) => {
        if (event.button !== 0 || event.ctrlKey) return;
        event.preventDefault();
        onReach('press');
      }}
    >
      <span style={{ pointerEvents: 'none' }}>{label}</span>
      <ChevronDown className="h-4 w-4 opacity-50" aria-hidden="true" />
    </button>
  );
}

function LiveChoiceList<T extends string>({
  reached,
  ...props
}: ChoiceListProps<T> & { reached: Reached }): ReactElement {
  const trigger = useRef<HTMLButtonElement>(null);
  // The focus was on the closed trigger, which this one has taken the place of.
  useLayoutEffect(() => {
    if (reached === 'focus') trigger.current?.focus();
  }, [reached]);
  return (
    <Select
      value={props.value}
      onValueChange={(value) => props.onChange(value as T)}
      disabled={props.disabled}
      defaultOpen={reached === 'press'}
    >
      <SelectTrigger ref={trigger} id={props.id} className={props.className} data-testid={props.testId}>
        <SelectValue placeholder={props.placeholder} />
      </SelectTrigger>
      <SelectContent>
        {props.choices.map((choice) => (
          <Fragment key={choice.value}>
            {choice.separated && <SelectSeparator />}
            <SelectItem value={choice.value} data-value={choice.value}>
              {choice.label}
            </SelectItem>
          </Fragment>
        ))}
      </SelectContent>
    </Select>
  );
}

export interface SelectFieldProps<T extends string>
  extends Omit<FieldProps, 'children' | 'htmlFor'>, Omit<ChoiceListProps<T>, 'className'> {
  triggerClassName?: string;
  /** Below the list, inside the row. */
  children?: ReactNode;
}

/** A label over a list of choices. */
export function SelectField<T extends string>(props: SelectFieldProps<T>): ReactElement {
  const { label, className, labelClassName, triggerClassName, children, ...list } = props;
  return (
    <Field label={label} htmlFor={list.id} className={className} labelClassName={labelClassName}>
      <ChoiceList {...list} className={triggerClassName} />
      {children}
    </Field>
  );
}

/** A setting's row: its label on the left, its control on the right. */
export function SettingRow({ label, htmlFor, className, children }: FieldProps): ReactElement {
  return (
    <div className={cn('flex items-center justify-between gap-4', className)}>
      <Label htmlFor={htmlFor} className="font-normal">
        {label}
      </Label>
      {children}
    </div>
  );
}

export interface RowAction {
  testId: string;
  label: ReactNode;
  icon?: LucideIcon;
  onClick: () => void;
  disabled?: boolean;
  variant?: ButtonProps['variant'];
}

/** A row's buttons, each an icon before its label; small unless `size` says otherwise. */
export function ActionButtons({
  actions,
  size = 'sm',
  iconClassName = 'mr-1 h-3.5 w-3.5',
}: {
  actions: readonly RowAction[];
  size?: ButtonProps['size'];
  iconClassName?: string;
}): ReactElement {
  return (
    <>
      {actions.map(({ testId, label, icon: Icon, onClick, disabled, variant }) => (
        <Button key={testId} size={size} variant={variant} disabled={disabled} onClick={onClick} data-testid={testId}>
          {Icon && <Icon className={iconClassName} />}
          {label}
        </Button>
      ))}
    </>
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
  /** E.g. for an icon before the title. */
  titleClassName?: string;
  description?: ReactNode;
  descriptionClassName?: string;
  /** The close cross's name for a screen reader. */
  closeLabel?: string;
  /** A press or focus outside leaves the dialog open: it holds work that a stray click would lose. */
  stayOnOutside?: boolean;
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
      <DialogContent
        className={props.className}
        data-testid={props.testId}
        closeLabel={props.closeLabel}
        {...(props.stayOnOutside ? { onInteractOutside: (event: Event) => event.preventDefault() } : {})}
      >
        <DialogHeader>
          <DialogTitle className={props.titleClassName}>{props.title}</DialogTitle>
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

export interface FormButtonsProps {
  cancelLabel: ReactNode;
  onCancel: () => void;
  /** Disables cancelling, e.g. while the form's request runs. */
  cancelDisabled?: boolean;
  submitLabel: ReactNode;
  /** Without it the submit button submits its form. */
  onSubmit?: () => void;
  /** The request runs: the submit button is disabled and shows a spinner. */
  busy?: boolean;
  /** Disables submitting, apart from `busy`. */
  disabled?: boolean;
  testId?: string;
  spinnerClassName?: string;
}

/** A form's cancel and submit buttons. */
export function FormButtons(props: FormButtonsProps): ReactElement {
  return (
    <>
      <Button type="button" variant="outline" onClick={props.onCancel} disabled={props.cancelDisabled}>
        {props.cancelLabel}
      </Button>
      <Button
        type={props.onSubmit ? 'button' : 'submit'}
        onClick={props.onSubmit}
        disabled={props.busy || props.disabled}
        data-testid={props.testId}
      >
        {props.busy && <Loader2 className={props.spinnerClassName ?? 'h-4 w-4 animate-spin'} />}
        {props.submitLabel}
      </Button>
    </>
  );
}

export interface FormDialogProps
  extends Omit<DialogFrameProps, 'footer'>, Omit<FormButtonsProps, 'onCancel' | 'onSubmit' | 'testId'> {
  onSubmit: () => void;
  formClassName?: string;
  submitTestId?: string;
}

/** A dialog that is one form: enter in a field submits it, as the submit button does. */
export function FormDialog(props: FormDialogProps): ReactElement {
  const { onSubmit, formClassName, submitTestId, children, ...rest } = props;
  const { cancelLabel, cancelDisabled, submitLabel, busy, disabled, spinnerClassName, ...frame } = rest;
  const buttons = { cancelLabel, cancelDisabled, submitLabel, busy, disabled, spinnerClassName };
  return (
    <DialogFrame {...frame}>
      <form
        className={formClassName}
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        {children}
        <DialogFooter>
          <FormButtons {...buttons} onCancel={frame.onClose} testId={submitTestId} />
        </DialogFooter>
      </form>
    </DialogFrame>
  );
}
