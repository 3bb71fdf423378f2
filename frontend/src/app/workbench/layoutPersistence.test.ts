import { describe, expect, it } from 'vitest';

import { layoutSection, restoreLayout } from './layoutPersistence';

describe('workbench layout persistence', () => {
  const rows = [
    { name: 'stored visualization at /', workspace: { layout: 'visualization' }, path: '/', view: 'visualization' },
    { name: '/query wins over what is stored', workspace: { layout: 'visualization' }, path: '/query', view: 'query' },
    { name: 'a view that may not be restored', workspace: { layout: 'performance' }, path: '/', view: 'datasource' },
    {
      name: 'unknown address keeps the stored view',
      workspace: { layout: 'query' },
      path: '/elsewhere',
      view: 'query',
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

  it('stores changes only, keeping keys it does not own', () => {
    const current = { layout: 'datasource', panel_sizes: { other: 7 }, panel_positions: { 'left-panel': 25 } };
    const layout = { ...restoreLayout(current, '/'), leftSize: 30 };
    const next = layoutSection(current, layout)!;
    expect(next.panel_sizes.other).toBe(7);
    expect(next.panel_positions['left-panel']).toBe(30);
    expect(layoutSection(next, layout)).toBeNull();
  });
});
