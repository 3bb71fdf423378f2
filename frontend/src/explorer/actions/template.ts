// An IoTDB schema template (an item of the templates container; the container has the fallback
// menu).
import { quoteIotdbNode } from '@core';
import { runStatement } from '../api/queryApi';
import { IotdbApi } from '../api/iotdbApi';
import { copyText, entry, icons, refreshHere, ta, te } from './shared';
import type { Action, NodeKindTable } from './types';

const viewTemplate: Action = ({ node, connectionId, names, host }) =>
  host.showPanel({ key: 'iotdbTemplate', connectionId, mode: 'list', templateName: names.templateName, node });

const mountTemplate: Action = ({ node, connectionId, names, host }) =>
  host.showPanel({ key: 'iotdbTemplate', connectionId, mode: 'mount', templateName: names.templateName, node });

// The unmount form starts at the first path the template is set on, when there is one.
const unmountTemplate: Action = async ({ node, connectionId, names: { templateName }, host }) => {
  const paths = await runStatement(
    connectionId,
    '',
    `SHOW PATHS SET SCHEMA TEMPLATE ${quoteIotdbNode(templateName)}`,
    'iotdb-sql',
  ).catch(() => null);
  const first = paths?.values?.[0]?.[0];
  host.showPanel({
    key: 'iotdbTemplate',
    connectionId,
    mode: 'mount',
    templateName,
    node,
    ...(typeof first === 'string' ? { devicePath: first } : {}),
  });
};

const dropTemplate: Action = ({ node, connectionId, names: { templateName }, host }) =>
  host.askToDrop(te('confirm.dropTemplateTitle'), te('confirm.dropTemplateMessage', { name: templateName }), node, () =>
    IotdbApi.dropTemplate(connectionId, templateName).then(() => undefined),
  );

export const templateTable: NodeKindTable = {
  kind: 'template',
  matches: (type, node) => (type === 'template' || type === 'schema_template') && node.metadata.is_container !== true,
  groups: [
    {
      heading: 'template_operations',
      entries: [
        entry('view_template', 'view_template', icons.info, viewTemplate),
        entry('edit_template', 'edit_template', icons.edit, viewTemplate),
        entry('refresh_template', 'refresh', icons.refresh, refreshHere),
      ],
    },
    {
      heading: 'template_operations',
      entries: [
        entry('mount_template', 'apply_template', icons.link, mountTemplate),
        entry('unmount_template', 'unmount_template', icons.unlink, unmountTemplate),
      ],
    },
    {
      entries: [
        entry('copy_template_name', 'copy_template_name', icons.copy, ({ names }) =>
          copyText(names.templateName, ta('copied_name')),
        ),
      ],
    },
    { entries: [entry('delete_template', 'delete_template', icons.trash, dropTemplate, { destructive: true })] },
  ],
};
