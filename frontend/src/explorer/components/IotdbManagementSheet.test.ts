import { describe, expect, it } from 'vitest';

import { managementItem } from './IotdbManagementSheet';

describe('management items', () => {
  it('names an entry without id and name after its position', () => {
    expect(managementItem({}, 'function', 0)).toMatchObject({ id: 'function_0', name: 'Item 1', type: 'function' });
  });

  it('keeps the name, the type, the description and the properties', () => {
    const item = managementItem(
      { id: 't1', name: 'sensor', nodeType: 'template', metadata: { description: 'two series', properties: { n: 2 } } },
      'schema_template',
      3,
    );
    expect(item).toMatchObject({ id: 't1', name: 'sensor', type: 'template', description: 'two series' });
    expect(item.properties).toEqual({ n: 2 });
  });
});
