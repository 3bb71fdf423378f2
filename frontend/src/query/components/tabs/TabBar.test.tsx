import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('@i18n', async (original) => ({
  ...(await original<object>()),
  useTranslation: () => ({ t: (key: string) => key }),
}));

import { TooltipProvider } from '@components';

import type { EditorTab } from '../../state/useTabStore';
import { TabBar } from './TabBar';

afterEach(cleanup);

const tab = (id: string, extra: Partial<EditorTab> = {}): EditorTab =>
  ({ id, title: id, content: 'SELECT 1', type: 'query', modified: false, saved: true, ...extra }) as EditorTab;

// The strip draws a frame behind the store while a run's results arrive: what it changes must
// start from the tabs as they are now, or a copy or a reorder would put the old results back.
describe('TabBar while its drawn tabs trail the store', () => {
  const drawn = [tab('a'), tab('b')];
  const now = [tab('a', { executionTime: 12, queryResult: { rows: 1 } as never }), tab('b')];

  const strip = () => {
    const onTabsChange = vi.fn();
    render(
      <TabBar
        tabs={drawn}
        latestTabs={() => now}
        activeKey="a"
        onTabsChange={onTabsChange}
        onActiveKeyChange={() => undefined}
        onSaveTab={async () => undefined}
        onSaveTabAs={async () => undefined}
        onSaveAllTabs={async () => undefined}
        onCreateNewTab={() => undefined}
      />,
      { wrapper: TooltipProvider },
    );
    return onTabsChange;
  };

  it('duplicates a tab with the results it has now', () => {
    const onTabsChange = strip();
    fireEvent.contextMenu(screen.getAllByTestId('tab')[0] as HTMLElement);
    fireEvent.click(screen.getByTestId('tab-menu-duplicate'));
    const [list] = onTabsChange.mock.calls[0] as [EditorTab[]];
    expect(list.slice(0, 2)).toEqual(now);
    expect(list[2]).toMatchObject({ executionTime: 12, queryResult: { rows: 1 } });
  });

  it('closes a tab keeping the others as they are now', () => {
    const onTabsChange = strip();
    fireEvent.click(screen.getAllByTestId('tab-close')[1] as HTMLElement);
    expect(onTabsChange).toHaveBeenCalledWith([now[0]]);
  });
});
