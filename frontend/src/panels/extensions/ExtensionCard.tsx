// The one card every extension record is shown in: status, name and badges with a menu on top,
// the record's own lines, then its switch and its action.
import { type LucideIcon, Trash2 } from 'lucide-react';
import type { ReactElement, ReactNode } from 'react';

import { Button, CardMenu, DropdownMenuItem, Switch } from '@components';
import { useTranslation } from '@i18n';

import { StatusIcon } from './extensionStatus';

export interface CardAction {
  icon: LucideIcon;
  label: string;
  onClick: () => void;
  testId: string;
  disabled?: boolean;
}

export interface ExtensionCardProps {
  testId: string;
  status: string;
  name: string;
  badges?: ReactNode;
  /** The menu's entries. */
  menu: ReactNode;
  children?: ReactNode;
  /** Beside the switch, on the left of the bottom row (the plugin's author). */
  footnote?: ReactNode;
  enabled: boolean;
  onToggle: (enabled: boolean) => void;
  switchTestId: string;
  action?: CardAction;
}

export function ExtensionCard(props: ExtensionCardProps): ReactElement {
  const { t } = useTranslation('extension');
  const { action } = props;
  const Icon = action?.icon;
  const toggle = (
    <label className="flex items-center gap-1.5 text-xs text-muted-foreground">
      <Switch checked={props.enabled} onCheckedChange={props.onToggle} data-testid={props.switchTestId} />
      {props.enabled ? t('enabled') : t('disabled')}
    </label>
  );
  return (
    <div className="space-y-1.5 rounded-md border p-2 text-sm" data-testid={props.testId}>
      <div className="flex items-center gap-1.5">
        <StatusIcon status={props.status} />
        <span className="min-w-0 truncate font-medium">{props.name}</span>
        {props.badges}
        <div className="ml-auto">
          <CardMenu testId="extension-menu">{props.menu}</CardMenu>
        </div>
      </div>
      {props.children}
      {props.footnote !== undefined ? (
        <div className="flex items-center justify-between text-xs text-muted-foreground">
          <span>{props.footnote}</span>
          {toggle}
        </div>
      ) : (
        <div className="flex items-center justify-between gap-2">
          {toggle}
          {action && Icon && (
            <Button
              size="sm"
              variant="outline"
              className="h-6 px-2 text-xs"
              disabled={action.disabled}
              onClick={action.onClick}
              data-testid={action.testId}
            >
              <Icon className="mr-1 h-3 w-3" />
              {action.label}
            </Button>
          )}
        </div>
      )}
    </div>
  );
}

/** A menu entry that removes the record. */
export function DeleteItem({ onSelect, testId, label }: { onSelect: () => void; testId: string; label?: string }) {
  const { t } = useTranslation('extension');
  return (
    <DropdownMenuItem className="text-destructive" onClick={onSelect} data-testid={testId}>
      <Trash2 className="mr-2 h-3.5 w-3.5" />
      {label ?? t('delete')}
    </DropdownMenuItem>
  );
}
