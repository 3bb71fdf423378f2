// A toolbar's filter (an icon button that shows whether a filter is on, over a titled list of
// choices) and a card's menu.
import { Filter, MoreHorizontal } from 'lucide-react';
import type { ReactElement, ReactNode } from 'react';

import { Button, type ButtonProps } from './button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from './dropdown-menu';

export interface FilterChoice<T extends string> {
  value: T;
  label: ReactNode;
  icon?: ReactNode;
}

export interface FilterMenuProps<T extends string> {
  /** The button's title and the list's heading. */
  title: string;
  /** A filter is on: the button takes `activeVariant`. */
  active: boolean;
  activeVariant?: ButtonProps['variant'];
  className?: string;
  testId?: string;
  choices: readonly FilterChoice<T>[];
  onChoose: (value: T) => void;
}

export function FilterMenu<T extends string>(props: FilterMenuProps<T>): ReactElement {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button
          size="icon"
          variant={props.active ? (props.activeVariant ?? 'default') : 'ghost'}
          className={props.className}
          title={props.title}
          data-testid={props.testId}
        >
          <Filter className="h-4 w-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>{props.title}</DropdownMenuLabel>
        <DropdownMenuSeparator />
        {props.choices.map((choice) => (
          <DropdownMenuItem key={choice.value} onClick={() => props.onChoose(choice.value)}>
            {choice.icon}
            {choice.label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** A card's menu behind a small "more" button. */
export function CardMenu({ testId, children }: { testId: string; children: ReactNode }): ReactElement {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="icon" variant="ghost" className="h-6 w-6" data-testid={testId}>
          <MoreHorizontal className="h-3.5 w-3.5" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">{children}</DropdownMenuContent>
    </DropdownMenu>
  );
}
