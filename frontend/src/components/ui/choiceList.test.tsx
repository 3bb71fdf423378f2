import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ChoiceList } from './form-field';

const CHOICES = [
  { value: 'a', label: 'Alpha' },
  { value: 'b', label: 'Beta' },
];

afterEach(cleanup);

describe('ChoiceList', () => {
  it.each([
    { name: 'a choice', value: 'b', text: 'Beta', placeholder: false },
    { name: 'no choice', value: '', text: 'Pick one', placeholder: true },
    { name: 'none yet', value: undefined, text: 'Pick one', placeholder: true },
  ])(
    'draws its closed trigger as the live one, which takes the focus it was given: $name',
    ({ value, text, placeholder }) => {
      render(<ChoiceList value={value} onChange={() => undefined} choices={CHOICES} placeholder="Pick one" />);
      const closed = screen.getByRole('combobox');
      expect(closed.textContent).toBe(text);
      expect(closed.hasAttribute('data-placeholder')).toBe(placeholder);
      const look = closed.outerHTML;

      act(() => closed.focus());
      const live = screen.getByRole('combobox');
      expect(live).not.toBe(closed);
      expect(document.activeElement).toBe(live);
      expect(live.outerHTML).toBe(look);
    },
  );

  it('opens at the first press and gives the choice made', () => {
    Element.prototype.scrollIntoView ??= () => undefined;
    Element.prototype.hasPointerCapture ??= () => false;
    Element.prototype.releasePointerCapture ??= () => undefined;
    const onChange = vi.fn();
    render(<ChoiceList value="a" onChange={onChange} choices={CHOICES} testId="list" />);
    fireEvent.pointerDown(screen.getByTestId('list'), { button: 0, pointerType: 'mouse' });
    const option = screen.getByRole('option', { name: 'Beta' });
    fireEvent.click(option);
    expect(onChange).toHaveBeenCalledWith('b');
  });

  it('is not reached while disabled', () => {
    render(<ChoiceList value="a" onChange={() => undefined} choices={CHOICES} disabled />);
    const drawn = screen.getByRole('combobox');
    expect((drawn as HTMLButtonElement).disabled).toBe(true);
    expect(drawn.hasAttribute('data-disabled')).toBe(true);
  });
});
