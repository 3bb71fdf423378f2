// The dialogs the tree's actions open on a node: creating databases, buckets and timeseries, the
// retention policies, a table's information and the query builder.
import type { ComponentType } from 'react';

import type { Dialogs } from '../actions/types';
import type { ExplorerNode } from '../utils/treeModel';
import {
  CreateDatabaseDialog,
  CreateTimeseriesDialog,
  RetentionPolicyDialog,
  RetentionPolicyListDialog,
  TableInfoDialog,
} from './deferred';

/** The query builder the page lends the explorer (it lives with the query tabs it fills). */
export interface ExplorerQueryBuilderProps {
  open: boolean;
  onClose(): void;
  connectionId: string;
  database: string;
  table: string;
  onExecute(statement: string): void;
}

export function TreeDialogs({
  dialogs,
  onClose,
  refreshAfter,
  QueryBuilder,
  runBuilt,
}: {
  dialogs: Dialogs;
  onClose: (key: keyof Dialogs) => void;
  refreshAfter: (node: ExplorerNode | undefined) => void;
  QueryBuilder?: ComponentType<ExplorerQueryBuilderProps>;
  /** Runs the builder's statement in a tab of its own. */
  runBuilt: (statement: string, target: { connectionId: string; database: string }) => void;
}) {
  return (
    <>
      <CreateDatabaseDialog
        open={!!dialogs.createDatabase}
        connectionId={dialogs.createDatabase?.connectionId}
        metadata={dialogs.createDatabase?.metadata}
        onClose={() => onClose('createDatabase')}
        onSuccess={() => refreshAfter(dialogs.createDatabase?.node)}
      />
      <RetentionPolicyDialog
        visible={!!dialogs.retentionPolicy}
        mode={dialogs.retentionPolicy?.mode ?? 'create'}
        policy={dialogs.retentionPolicy?.policy}
        database={dialogs.retentionPolicy?.database ?? ''}
        connectionId={dialogs.retentionPolicy?.connectionId ?? ''}
        onClose={() => onClose('retentionPolicy')}
        onSuccess={() => refreshAfter(dialogs.retentionPolicy?.node)}
      />
      <RetentionPolicyListDialog
        open={!!dialogs.retentionPolicies}
        connectionId={dialogs.retentionPolicies?.connectionId ?? ''}
        database={dialogs.retentionPolicies?.database ?? ''}
        onClose={() => onClose('retentionPolicies')}
        onChanged={() => refreshAfter(dialogs.retentionPolicies?.node)}
      />
      <TableInfoDialog
        open={!!dialogs.tableInfo}
        connectionId={dialogs.tableInfo?.connectionId ?? ''}
        database={dialogs.tableInfo?.database ?? ''}
        tableName={dialogs.tableInfo?.tableName ?? ''}
        onClose={() => onClose('tableInfo')}
      />
      <CreateTimeseriesDialog
        open={!!dialogs.createTimeseries}
        connectionId={dialogs.createTimeseries?.connectionId ?? ''}
        devicePath={dialogs.createTimeseries?.devicePath ?? ''}
        onClose={() => onClose('createTimeseries')}
        onSuccess={() => refreshAfter(dialogs.createTimeseries?.node)}
      />
      {QueryBuilder && (
        <QueryBuilder
          open={!!dialogs.queryBuilder}
          connectionId={dialogs.queryBuilder?.connectionId ?? ''}
          database={dialogs.queryBuilder?.database ?? ''}
          table={dialogs.queryBuilder?.table ?? ''}
          onClose={() => onClose('queryBuilder')}
          onExecute={(statement) => {
            if (dialogs.queryBuilder) runBuilt(statement, dialogs.queryBuilder);
          }}
        />
      )}
    </>
  );
}
