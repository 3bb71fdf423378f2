// The query builder's form, section by section, and the pane with the statement it builds.
import { Copy, Play, Plus, Trash2 } from 'lucide-react';
import type { ReactElement, ReactNode } from 'react';

import { Badge, Button, Checkbox, ChoiceList, DatePicker, Field, Input, SelectField, plainChoices } from '@components';
import { cn } from '@core';

import { SimpleCodeEditor } from '../components/editor/SimpleCodeEditor';
import {
  OPERATORS,
  TIME_RANGES,
  aggregatesOf,
  conditionIsComplete,
  newCondition,
  orderFieldsOf,
  validInterval,
  validLimit,
  type Aggregate,
  type BuilderCondition,
  type BuilderDialect,
  type BuilderSchema,
  type BuilderState,
  type Operator,
} from './statement';

/** What every section reads and changes. */
export interface Builder {
  state: BuilderState;
  update: (changes: Partial<BuilderState>) => void;
  tb: (key: string, options?: Record<string, unknown>) => string;
  dialect: BuilderDialect;
  schema: BuilderSchema;
}

function Section({ title, children, action }: { title: string; children: ReactNode; action?: ReactNode }) {
  return (
    <section className="space-y-2 rounded-md border p-3">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-medium">{title}</h3>
        {action}
      </div>
      {children}
    </section>
  );
}

const LOGICAL_OPERATORS = plainChoices(['AND', 'OR'] as const);

function toggle(list: string[], name: string, on: boolean): string[] {
  return on ? (list.includes(name) ? list : [...list, name]) : list.filter((entry) => entry !== name);
}

export function FieldsSection({
  builder,
  target,
  loading,
  loaded,
}: {
  builder: Builder;
  target: string;
  loading: boolean;
  loaded: boolean;
}): ReactElement {
  const { state, update, tb, dialect, schema } = builder;
  const setFields = (next: string[]) =>
    update({
      selectedFields: next,
      ...(orderFieldsOf(dialect, { ...state, selectedFields: next }).includes(state.orderField)
        ? {}
        : { orderField: 'time' }),
    });
  return (
    <Section title={tb('select_fields')}>
      {schema.fields.length === 0 ? (
        <p className="text-xs text-muted-foreground">
          {!target ? tb('choose_table_first') : loading || !loaded ? tb('loading') : tb('no_fields')}
        </p>
      ) : (
        <div className="grid max-h-48 grid-cols-2 gap-1.5 overflow-y-auto" data-testid="query-builder-fields">
          {schema.fields.map((field) => (
            <label key={field.name} className="flex min-w-0 items-center gap-2 text-sm">
              <Checkbox
                checked={state.selectedFields.includes(field.name)}
                onCheckedChange={(on) => setFields(toggle(state.selectedFields, field.name, on === true))}
                data-field={field.name}
              />
              <span className="truncate" title={field.name}>
                {field.name}
              </span>
              {field.type && (
                <Badge variant="secondary" className="shrink-0 px-1.5 py-0 text-[10px] font-normal">
                  {field.type}
                </Badge>
              )}
            </label>
          ))}
        </div>
      )}
    </Section>
  );
}

export function TagsSection({ builder }: { builder: Builder }): ReactElement | null {
  const { state, update, tb, dialect, schema } = builder;
  const tags = schema.tags;
  if (tags.length === 0) return null;
  return (
    <Section title={tb('select_tags')}>
      <div className="grid max-h-40 grid-cols-2 gap-1.5 overflow-y-auto" data-testid="query-builder-tags">
        {tags.map((tag) => (
          <label key={tag} className="flex min-w-0 items-center gap-2 text-sm">
            <Checkbox
              checked={state.selectedTags.includes(tag)}
              onCheckedChange={(on) => update({ selectedTags: toggle(state.selectedTags, tag, on === true) })}
              data-tag={tag}
            />
            <span className="truncate" title={tag}>
              {tag}
            </span>
          </label>
        ))}
      </div>
      {dialect === 'influxql' && state.aggregate !== 'none' && state.selectedTags.length > 0 && (
        <p className="text-xs text-muted-foreground">{tb('tags_grouped_hint')}</p>
      )}
    </Section>
  );
}

export function TimeRangeSection({ builder }: { builder: Builder }): ReactElement {
  const { state, update, tb } = builder;
  return (
    <Section title={tb('time_range')}>
      <SelectField
        label={tb('preset_range')}
        labelClassName="text-xs"
        value={state.timeRange}
        onChange={(value) => update({ timeRange: value })}
        choices={TIME_RANGES.map((value) => ({
          value,
          label: tb(`ranges.${value === 'custom' ? 'custom' : value.replace('now() - ', 'last_')}`),
        }))}
        triggerClassName="h-8"
        testId="query-builder-range"
      />
      {state.timeRange === 'custom' && (
        <div className="grid grid-cols-2 gap-2">
          {(
            [
              ['customStart', 'start_time'],
              ['customEnd', 'end_time'],
            ] as const
          ).map(([key, label]) => (
            <Field key={key} label={tb(label)} labelClassName="text-xs">
              <DatePicker
                showTime
                format="YYYY-MM-DD HH:mm:ss"
                value={state[key]}
                placeholder={tb(label)}
                onChange={(date) => update({ [key]: date })}
                className="w-full"
              />
            </Field>
          ))}
          <p className="col-span-2 text-xs text-muted-foreground">{tb('local_time_hint')}</p>
        </div>
      )}
    </Section>
  );
}

function ConditionRow({
  builder,
  condition,
  index,
  columns,
}: {
  builder: Builder;
  condition: BuilderCondition;
  index: number;
  columns: string[];
}): ReactElement {
  const { state, update, tb, schema } = builder;
  const setCondition = (id: string, changes: Partial<BuilderCondition>) =>
    update({ conditions: state.conditions.map((entry) => (entry.id === id ? { ...entry, ...changes } : entry)) });
  const invalid = condition.field !== '' && condition.value.trim() !== '' && !conditionIsComplete(condition, schema);
  return (
    <div className="flex items-center gap-1.5" data-testid="query-builder-condition">
      {index > 0 ? (
        <ChoiceList
          value={condition.logicalOperator}
          onChange={(value) => setCondition(condition.id, { logicalOperator: value })}
          choices={LOGICAL_OPERATORS}
          className="h-8 w-20 shrink-0"
        />
      ) : (
        <span className="w-20 shrink-0" />
      )}
      <ChoiceList
        value={condition.field}
        onChange={(value) => setCondition(condition.id, { field: value })}
        choices={plainChoices(columns)}
        placeholder={tb('choose_field')}
        className="h-8 min-w-0 flex-1"
        testId="query-builder-condition-field"
      />
      <ChoiceList<Operator>
        value={condition.operator}
        onChange={(value) => setCondition(condition.id, { operator: value })}
        choices={plainChoices(OPERATORS)}
        placeholder={tb('choose_operator')}
        className="h-8 w-24 shrink-0"
        testId="query-builder-condition-operator"
      />
      <Input
        className={cn('h-8 min-w-0 flex-1', invalid && 'border-destructive')}
        value={condition.value}
        placeholder={condition.operator === 'IN' ? tb('in_placeholder') : tb('value')}
        title={invalid ? tb('value_mismatch') : undefined}
        aria-invalid={invalid}
        onChange={(event) => setCondition(condition.id, { value: event.target.value })}
        data-testid="query-builder-condition-value"
      />
      <Button
        size="icon"
        variant="ghost"
        className="h-8 w-8 shrink-0"
        aria-label={tb('remove_condition')}
        onClick={() => update({ conditions: state.conditions.filter((entry) => entry.id !== condition.id) })}
      >
        <Trash2 />
      </Button>
    </div>
  );
}

export function ConditionsSection({ builder }: { builder: Builder }): ReactElement {
  const { state, update, tb, schema } = builder;
  const columns = [...schema.fields.map((field) => field.name), ...schema.tags];
  return (
    <Section
      title={tb('where')}
      action={
        <Button
          size="sm"
          variant="outline"
          className="h-7"
          onClick={() => update({ conditions: [...state.conditions, newCondition()] })}
          data-testid="query-builder-add-condition"
        >
          <Plus />
          {tb('add_condition')}
        </Button>
      }
    >
      {state.conditions.length === 0 ? (
        <p className="text-xs text-muted-foreground">{tb('no_conditions')}</p>
      ) : (
        <div className="space-y-2">
          {state.conditions.map((condition, index) => (
            <ConditionRow key={condition.id} builder={builder} condition={condition} index={index} columns={columns} />
          ))}
          {state.conditions.some(
            (condition) => condition.field && condition.value.trim() && !conditionIsComplete(condition, schema),
          ) && <p className="text-xs text-destructive">{tb('value_mismatch')}</p>}
        </div>
      )}
    </Section>
  );
}

export function AggregateSection({ builder }: { builder: Builder }): ReactElement {
  const { state, update, tb, dialect } = builder;
  return (
    <Section title={tb('aggregate')}>
      <ChoiceList<Aggregate | 'none'>
        value={state.aggregate}
        onChange={(aggregate) => {
          const orderOk = orderFieldsOf(dialect, { ...state, aggregate }).includes(state.orderField);
          update({ aggregate, ...(orderOk ? {} : { orderField: 'time' }) });
        }}
        choices={[{ value: 'none', label: tb('aggregate_none') }, ...plainChoices(aggregatesOf(dialect))]}
        placeholder={tb('choose_aggregate')}
        className="h-8"
        testId="query-builder-aggregate"
      />
    </Section>
  );
}

export function GroupBySection({ builder }: { builder: Builder }): ReactElement {
  const { state, update, tb, dialect, schema } = builder;
  const tags = schema.tags;
  const interval = state.timeInterval.trim();
  const badInterval = interval !== '' && !validInterval(interval);
  return (
    <Section title="GROUP BY">
      <Field label={tb('time_group')} labelClassName="text-xs" htmlFor="query-builder-interval">
        <Input
          id="query-builder-interval"
          className={cn('h-8', badInterval && 'border-destructive')}
          value={state.timeInterval}
          placeholder={tb('interval_placeholder')}
          aria-invalid={badInterval}
          onChange={(event) => update({ timeInterval: event.target.value })}
        />
        {badInterval ? (
          <p className="text-xs text-destructive">{tb('bad_interval')}</p>
        ) : (
          interval !== '' &&
          state.aggregate === 'none' && (
            <p className="text-xs text-muted-foreground">{tb('interval_needs_aggregate')}</p>
          )
        )}
      </Field>
      {tags.length > 0 && dialect !== 'iotdb-sql' && (
        <Field label={tb('tag_group')} labelClassName="text-xs">
          <div className="grid max-h-32 grid-cols-2 gap-1.5 overflow-y-auto">
            {tags.map((tag) => (
              <label key={tag} className="flex min-w-0 items-center gap-2 text-sm">
                <Checkbox
                  checked={state.groupByTags.includes(tag)}
                  onCheckedChange={(on) => update({ groupByTags: toggle(state.groupByTags, tag, on === true) })}
                  data-group-tag={tag}
                />
                <span className="truncate">{tag}</span>
              </label>
            ))}
          </div>
          {dialect === 'sql' && state.aggregate === 'none' && state.groupByTags.length > 0 && (
            <p className="text-xs text-muted-foreground">{tb('tag_group_needs_aggregate')}</p>
          )}
        </Field>
      )}
    </Section>
  );
}

export function OrderSection({ builder }: { builder: Builder }): ReactElement {
  const { state, update, tb, dialect } = builder;
  const orderFields = orderFieldsOf(dialect, state);
  const badLimit = state.limit.trim() !== '' && !validLimit(state.limit);
  return (
    <Section title={tb('order_and_limit')}>
      <div className="grid grid-cols-3 gap-2">
        <SelectField
          label={tb('order_field')}
          labelClassName="text-xs"
          value={state.orderField}
          onChange={(value) => update({ orderField: value })}
          choices={plainChoices(orderFields)}
          triggerClassName="h-8"
        />
        <SelectField<'ASC' | 'DESC'>
          label={tb('order_direction')}
          labelClassName="text-xs"
          value={state.orderDirection}
          onChange={(value) => update({ orderDirection: value })}
          choices={[
            { value: 'ASC', label: tb('ascending') },
            { value: 'DESC', label: tb('descending') },
          ]}
          triggerClassName="h-8"
        />
        <Field label={tb('limit')} labelClassName="text-xs" htmlFor="query-builder-limit">
          <Input
            id="query-builder-limit"
            type="number"
            min={1}
            className={cn('h-8', badLimit && 'border-destructive')}
            value={state.limit}
            placeholder="100"
            aria-invalid={badLimit}
            onChange={(event) => update({ limit: event.target.value })}
          />
        </Field>
      </div>
      {badLimit && <p className="text-xs text-destructive">{tb('bad_limit')}</p>}
    </Section>
  );
}

/** The statement as built, read-only, with Copy and Execute. */
export function StatementPane({
  statement,
  dialect,
  tb,
  copy,
  execute,
}: {
  statement: string;
  dialect: BuilderDialect;
  tb: Builder['tb'];
  copy: () => void;
  execute: () => void;
}): ReactElement {
  return (
    <div className="flex min-h-0 flex-col gap-2">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-medium">{tb('generated')}</h3>
        <div className="flex gap-2">
          <Button size="sm" variant="outline" onClick={copy} disabled={!statement} data-testid="query-builder-copy">
            <Copy />
            {tb('copy')}
          </Button>
          <Button size="sm" onClick={execute} disabled={!statement} data-testid="query-builder-execute">
            <Play />
            {tb('execute')}
          </Button>
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-hidden rounded-md border" data-testid="query-builder-statement">
        <SimpleCodeEditor value={statement} language={dialect} readOnly height="100%" className="h-full" />
      </div>
    </div>
  );
}
