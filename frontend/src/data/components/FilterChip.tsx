// One filter of the data browser: its column, operator and value (two for a range), typed by
// the column's kind; Enter applies the filters.
import { X } from 'lucide-react';
import type { KeyboardEvent, ReactElement } from 'react';

import { DatePicker, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@components';
import { useTranslation } from '@i18n';

import { FILTER_OPERATORS, operatorLabelKey, type FilterCondition } from '../utils/dataBrowser';

interface ChipPartProps {
  filter: FilterCondition;
  onChange: (change: Partial<FilterCondition>) => void;
}

function OperatorSelect({ filter, onChange }: ChipPartProps): ReactElement {
  const { t } = useTranslation('dataBrowser');
  const operators = FILTER_OPERATORS[filter.dataType] ?? ['equals', 'not_equals'];
  return (
    <Select value={filter.operator} onValueChange={(operator) => onChange({ operator, value: '', value2: '' })}>
      <SelectTrigger className="h-7 w-32 text-xs" aria-label={t('operator')}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        {operators.map((operator) => (
          <SelectItem key={operator} value={operator}>
            {t(`filterOperators.${operatorLabelKey(filter.dataType, operator)}`)}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

/** A time column's one or two date pickers. */
function TimeValues({ filter, onChange }: ChipPartProps): ReactElement {
  return (
    <>
      <DatePicker
        showTime
        size="middle"
        className="w-44"
        value={filter.value || null}
        onChange={(date) => onChange({ value: date ? date.toISOString() : '' })}
      />
      {filter.operator === 'time_range' && (
        <DatePicker
          showTime
          size="middle"
          className="w-44"
          value={filter.value2 || null}
          onChange={(date) => onChange({ value2: date ? date.toISOString() : '' })}
        />
      )}
    </>
  );
}

/** Another column's value, or for "between" its lower and upper bound. */
function TypedValues({ filter, onChange, onApply }: ChipPartProps & { onApply: () => void }): ReactElement {
  const { t } = useTranslation('dataBrowser');
  const enter = (event: KeyboardEvent) => {
    if (event.key === 'Enter') onApply();
  };
  return (
    <>
      <Input
        className="h-7 w-32 text-xs"
        type={filter.dataType === 'number' ? 'number' : 'text'}
        value={filter.value}
        placeholder={filter.operator === 'between' ? t('minValue') : t('filterValue')}
        onChange={(event) => onChange({ value: event.target.value })}
        onKeyDown={enter}
        data-testid="filter-value"
      />
      {filter.operator === 'between' && (
        <Input
          className="h-7 w-32 text-xs"
          type="number"
          value={filter.value2}
          placeholder={t('maxValue')}
          onChange={(event) => onChange({ value2: event.target.value })}
          onKeyDown={enter}
        />
      )}
    </>
  );
}

export function FilterChip({
  filter,
  onChange,
  onRemove,
  onApply,
}: {
  filter: FilterCondition;
  onChange: (change: Partial<FilterCondition>) => void;
  onRemove: () => void;
  onApply: () => void;
}): ReactElement {
  const { t } = useTranslation('dataBrowser');
  return (
    <div
      key={filter.column}
      className="flex items-center gap-1 rounded-md border bg-muted/40 px-2 py-1 text-xs"
      data-testid="filter-chip"
      data-column={filter.column}
    >
      <span className="font-medium">{filter.column}</span>
      <OperatorSelect filter={filter} onChange={onChange} />
      {filter.dataType === 'time' ? (
        <TimeValues filter={filter} onChange={onChange} />
      ) : (
        <TypedValues filter={filter} onChange={onChange} onApply={onApply} />
      )}
      <button
        type="button"
        className="ml-1 text-muted-foreground hover:text-foreground"
        aria-label={t('removeFilter')}
        onClick={onRemove}
      >
        <X className="h-3.5 w-3.5" />
      </button>
    </div>
  );
}
