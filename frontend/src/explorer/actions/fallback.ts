// Every other node: refresh and copy; IoTDB's management containers list their items in a sheet,
// and the templates one manages them.
import { normalizeNodeType } from '../utils/treeModel';
import { manageTemplates } from './connection';
import { copyNodeName, entry, icons, refreshHere } from './shared';
import type { NodeKindTable } from './types';

export const fallbackTable: NodeKindTable = {
  kind: 'other',
  matches: () => true,
  groups: [
    {
      heading: 'connection_operations',
      entries: [
        entry('refresh', 'refresh', icons.refresh, refreshHere),
        entry('copy_name', 'copy_name', icons.copy, copyNodeName),
        entry(
          'management_details',
          'management_details',
          icons.list,
          ({ node, connectionId, host }) => host.showPanel({ key: 'management', connectionId, node }),
          {
            when: (_, node) => node.metadata.is_container === true && node.metadata.node_category !== 'data_container',
          },
        ),
        entry('manage_templates', 'manage_templates', icons.open, manageTemplates, {
          when: (_, node) =>
            normalizeNodeType(node.nodeType) === 'schema_template' && node.metadata.is_container === true,
        }),
      ],
    },
  ],
};
