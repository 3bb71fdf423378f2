import { describe, expect, it } from 'vitest';

import { layoutSection, restoreLayout } from './layoutPersistence';

describe('workbench layout persistence', () => {
  const rows = [
    { name: 'stored visualization at /', workspace: { view: 'visualization' }, path: '/', view: 'visualization' },
    { name: '/query wins over what is stored', workspace: { view: 'visualization' }, path: '/query', view: 'query' },
    { name: 'a view that may not be restored', workspace: { view: 'performance' }, path: '/', view: 'datasource' },
    {
      name: 'unknown address keeps the stored view',
      workspace: { view: 'query' },
      path: '/elsewhere',
      view: 'query',
    },
    { name: 'the density is no view', workspace: { layout: 'compact' }, path: '/', view: 'datasource' },
    {
      name: 'a view stored in layout before it had its own key',
      workspace: { layout: 'query' },
      path: '/',
      view: 'query',
    },
    {
      name: 'its own key wins over an old layout',
      workspace: { layout: 'query', view: 'visualization' },
      path: '/',
      view: 'visualization',
    },
  ];
  for (const row of rows) it(row.name, () => expect(restoreLayout(row.workspace, row.path).view).toBe(row.view));

  it('defaults the bottom panel to 65 % without a stored size and always closes the right panel', () => {
    const restored = restoreLayout(
      { panel_sizes: { 'right-panel-collapsed': 0 }, panel_positions: { 'left-panel': 25 } },
      '/',
    );
    expect(restored).toMatchObject({ bottomSize: 65, rightCollapsed: true, leftSize: 25 });
  });

  it('stores the view under its own key and never touches the density', () => {
    const current = { layout: 'compact', view: 'query', panel_sizes: {}, panel_positions: {} };
    const next = layoutSection(current, { ...restoreLayout(current, '/'), view: 'datasource', leftCollapsed: true })!;
    expect(next).toMatchObject({ layout: 'compact', view: 'datasource' });
    expect(next.panel_sizes['left-panel-collapsed']).toBe(1);
  });

  it('stores changes only, keeping keys it does not own', () => {
    const current = { view: 'datasource', panel_sizes: { other: 7 }, panel_positions: { 'left-panel': 25 } };
    const layout = { ...restoreLayout(current, '/'), leftSize: 30 };
    const next = layoutSection(current, layout)!;
    expect(next.panel_sizes.other).toBe(7);
    expect(next.panel_positions['left-panel']).toBe(30);
    expect(layoutSection(next, layout)).toBeNull();
  });
});
