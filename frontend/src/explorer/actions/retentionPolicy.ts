// An InfluxDB 1.x retention policy; the default one cannot be dropped from here.
import { SchemaApi } from '../api/schemaApi';
import { dropFailureText } from '../utils/errors';
import { copyNodeName, entry, icons, te } from './shared';
import type { Action, ActionContext, NodeKindTable } from './types';

const policyOf = ({ node }: ActionContext) => ({
  database: node.metadata.database ?? '',
  name: node.metadata.policyName ?? node.name,
});

const openPolicy: Action = async (context) => {
  const { action, node, connectionId, host } = context;
  const { database, name } = policyOf(context);
  const policy = await SchemaApi.getRetentionPolicy(connectionId, database, name);
  host.openDialog('retentionPolicy', {
    mode: action === 'view_retention_policy' ? 'view' : 'edit',
    connectionId,
    database,
    policy,
    node: host.parentOf(node) ?? node,
  });
};

const dropPolicy: Action = (context) => {
  const { node, connectionId, host } = context;
  const { database, name } = policyOf(context);
  host.askToDrop(te('confirm.dropPolicyTitle'), te('confirm.dropPolicyMessage', { name, database }), node, () =>
    SchemaApi.dropRetentionPolicy(connectionId, database, name).then(
      () => undefined,
      (failure: unknown) => {
        throw new Error(dropFailureText(failure), { cause: failure });
      },
    ),
  );
};

export const retentionPolicyTable: NodeKindTable = {
  kind: 'retention-policy',
  matches: (type) => type === 'retention_policy',
  groups: [
    {
      heading: 'retention_policy_operations',
      entries: [
        entry('view_retention_policy', 'view_retention_policy', icons.info, openPolicy),
        entry('edit_retention_policy', 'edit_retention_policy', icons.edit, openPolicy),
      ],
    },
    { entries: [entry('copy_policy_name', 'copy_policy_name', icons.copy, copyNodeName)] },
    {
      when: (_, node) => node.metadata.default !== true,
      entries: [
        entry('delete_retention_policy', 'delete_retention_policy', icons.trash, dropPolicy, { destructive: true }),
      ],
    },
  ],
};
