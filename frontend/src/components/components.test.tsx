import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DatePicker, formatPickerDate, monthGrid } from './ui/date-picker';
import { InputNumber, clampNumber, numberText, parseNumberText, stepNumber } from './ui/input-number';
import { progressShare } from './ui/progress';
import { Space } from './ui/space';
import { zebraClass } from './ui/table';

afterEach(cleanup);

describe('InputNumber', () => {
  it.each([
    { name: 'precision', value: 1.5, precision: 2, text: '1.50' },
    { name: 'formatter wins', value: 3, precision: 2, formatter: (v: number) => `${v} ms`, text: '3 ms' },
    { name: 'plain', value: 7, text: '7' },
    { name: 'none', value: null, text: '' },
  ])('shows $name', ({ value, precision, formatter, text }) => {
    expect(numberText(value, precision, formatter)).toBe(text);
  });

  it.each([
    { name: 'blank', text: '  ', value: null },
    { name: 'decimal', text: '12.5', value: 12.5 },
    { name: 'not a number', text: 'abc', value: null },
    { name: 'grouped', text: '1,200', value: 1200 },
  ])('reads $name', ({ text, value }) => {
    expect(parseNumberText(text)).toBe(value);
  });

  it.each([
    { name: 'up within range', current: 4, direction: 1 as const, step: 1, expected: 5 },
    { name: 'down from empty clamps to min', current: null, direction: -1 as const, step: 1, expected: 1 },
    { name: 'up past max clamps', current: 9.5, direction: 1 as const, step: 1, expected: 10 },
    { name: 'rounds to precision', current: 1.1, direction: 1 as const, step: 0.2, expected: 1.3 },
  ])('steps $name', ({ current, direction, step, expected }) => {
    expect(stepNumber(current, direction, step, { min: 1, max: 10, precision: 1 })).toBe(expected);
  });

  it('clamps to both limits', () => {
    expect([clampNumber(-3, { min: 0 }), clampNumber(30, { max: 20 })]).toEqual([0, 20]);
  });

  it('disables the up button at the maximum and reports a typed non-number as null', () => {
    const onChange = vi.fn();
    render(<InputNumber aria-label="n" value={10} min={1} max={10} onChange={onChange} />);
    expect((screen.getByRole('button', { name: '+' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole('spinbutton'), { target: { value: 'x' } });
    expect(onChange).toHaveBeenLastCalledWith(null);
  });
});

describe('DatePicker text', () => {
  const date = new Date(2024, 4, 1, 9, 30, 15);
  it.each([
    { name: 'date only', format: 'YYYY-MM-DD', showTime: false, text: '2024-05-01' },
    { name: 'time in the format', format: 'YYYY/MM/DD HH:mm', showTime: true, text: '2024/05/01 09:30' },
    {
      name: 'time letters kept without showTime',
      format: 'YYYY/MM/DD HH:mm',
      showTime: false,
      text: '2024/05/01 HH:mm',
    },
    { name: 'time appended', format: 'YYYY-MM-DD', showTime: true, text: '2024-05-01 09:30:15' },
  ])('formats $name', ({ format, showTime, text }) => {
    expect(formatPickerDate(date, format, showTime)).toBe(text);
  });

  it('starts the month grid on a Sunday', () => {
    const grid = monthGrid(2024, 4);
    expect(grid).toHaveLength(42);
    expect(grid[0]?.getDay()).toBe(0);
    expect(grid[3]?.getDate()).toBe(1);
  });
});

describe('small components', () => {
  it.each([
    { name: 'value', value: 30, percent: undefined, share: 30 },
    { name: 'percent wins', value: 30, percent: 80, share: 80 },
    { name: 'clamped', value: 130, percent: undefined, share: 100 },
    { name: 'nothing', value: undefined, percent: undefined, share: null },
  ])('progress shows $name', ({ value, percent, share }) => {
    expect(progressShare(value, percent)).toBe(share);
  });

  it.each([
    { type: 'query', name: 'query-results-table' },
    { type: undefined, name: 'zebra-table' },
    { type: 'rainbow', name: 'zebra-table' },
  ])('table stripes for $type', ({ type, name }) => {
    expect(zebraClass(type)).toBe(name);
  });

  it('draws no space when every child is empty', () => {
    const { container } = render(
      <Space>
        {false}
        {null}
      </Space>,
    );
    expect(container.innerHTML).toBe('');
  });

  it('keeps a controlled date picker in step with its value', () => {
    const { rerender } = render(<DatePicker aria-label="d" value="2024-05-01" />);
    expect((screen.getByLabelText('d') as HTMLInputElement).value).toBe('2024-05-01');
    rerender(<DatePicker aria-label="d" value="2024-06-02" />);
    expect((screen.getByLabelText('d') as HTMLInputElement).value).toBe('2024-06-02');
  });
});

describe('Popconfirm', () => {
  it('stays open and enables its buttons again when the confirm fails', async () => {
    const { Popconfirm } = await import('./ui/popconfirm');
    const { logger } = await import('@core');
    const logged = vi.spyOn(logger, 'error').mockImplementation(() => {});
    const onConfirm = vi.fn(async () => {
      throw new Error('refused');
    });
    render(
      <Popconfirm title="Drop?" onConfirm={onConfirm} open>
        <button type="button">drop</button>
      </Popconfirm>,
    );
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '确定' }));
    });
    expect(onConfirm).toHaveBeenCalled();
    expect(logged).toHaveBeenCalledWith('Popconfirm confirm error:', expect.any(Error));
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    expect((screen.getByRole('button', { name: '确定' }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('FormDialog', () => {
  const open = async (props: { busy?: boolean; disabled?: boolean }) => {
    const { FormDialog } = await import('./ui/form-field');
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    render(
      <FormDialog
        open
        onClose={onClose}
        title="Name it"
        onSubmit={onSubmit}
        cancelLabel="Cancel"
        submitLabel="Save"
        submitTestId="save"
        {...props}
      >
        <input aria-label="name" defaultValue="x" />
      </FormDialog>,
    );
    return { onSubmit, onClose };
  };

  // Enter in a field and the submit button are the same submission; cancelling submits nothing.
  it.each([
    { name: 'enter in a field', act: () => fireEvent.submit(screen.getByLabelText('name')), submits: 1, closes: 0 },
    { name: 'the submit button', act: () => fireEvent.click(screen.getByTestId('save')), submits: 1, closes: 0 },
    {
      name: 'cancel',
      act: () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })),
      submits: 0,
      closes: 1,
    },
  ])('$name', async ({ act: press, submits, closes }) => {
    const { onSubmit, onClose } = await open({});
    press();
    expect(onSubmit).toHaveBeenCalledTimes(submits);
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it.each([
    { name: 'busy', props: { busy: true } },
    { name: 'not ready', props: { disabled: true } },
  ])('cannot be submitted by its button while $name', async ({ props }) => {
    const { onSubmit } = await open(props);
    const button = screen.getByTestId('save') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    expect(onSubmit).not.toHaveBeenCalled();
  });
});
