// The dialogs that show what a tree action fetched or that act on one node: one at a time, named
// by the panel record the action set.
import { useTranslation } from '@i18n';

import type { PanelDialog } from '../actions/types';
import { backendNodeId, nodeLabel, type ExplorerNode } from '../utils/treeModel';
import {
  CreateDeviceDialog,
  DataPreviewDialog,
  DatabaseInfoDialog,
  DetailsDialog,
  DeviceInfoDialog,
  DeviceListDialog,
  IotdbManagementSheet,
  IotdbTemplateDialog,
  TableDesignerDialog,
  TableListDialog,
  TableStatisticsDialog,
  TagValuesDialog,
  TimeseriesInfoDialog,
  UpdateBucketRetentionDialog,
} from './deferred';
import type { TableStats } from './dialogs/TableStatisticsDialog';

interface PanelProps {
  panel: PanelDialog | null;
  onClose: () => void;
  refreshAfter: (node: ExplorerNode | undefined) => void;
  parentOf: (node: ExplorerNode) => ExplorerNode | undefined;
}

/** The panels that show what an action read: lists, figures, rows and details. */
function ListPanels({ panel, onClose }: Pick<PanelProps, 'panel' | 'onClose'>) {
  const closePanel = onClose;
  const str = (key: string): string => String(panel?.[key] ?? '');
  return (
    <>
      <TableListDialog
        open={panel?.key === 'tableList'}
        onClose={closePanel}
        database={str('database')}
        tables={(panel?.tables as string[]) ?? []}
      />
      <TableStatisticsDialog
        open={panel?.key === 'tableStatistics'}
        onClose={closePanel}
        database={str('database')}
        table={str('table')}
        stats={(panel?.stats as TableStats) ?? null}
      />
      <DataPreviewDialog
        open={panel?.key === 'dataPreview'}
        onClose={closePanel}
        database={str('database')}
        table={str('table')}
        data={(panel?.data as { columns: string[]; data: unknown[][] }) ?? null}
      />
      <TagValuesDialog
        open={panel?.key === 'tagValues'}
        onClose={closePanel}
        database={str('database')}
        table={str('table')}
        tag={str('tag')}
        values={(panel?.values as string[]) ?? []}
      />
      <DeviceListDialog
        open={panel?.key === 'deviceList'}
        onClose={closePanel}
        storageGroup={str('storageGroup')}
        devices={(panel?.devices as string[]) ?? []}
      />
      <DeviceInfoDialog
        open={panel?.key === 'deviceInfo'}
        onClose={closePanel}
        connectionId={str('connectionId')}
        devicePath={str('devicePath')}
        info={(panel?.info as Record<string, unknown>) ?? null}
      />
      <TimeseriesInfoDialog
        open={panel?.key === 'timeseriesInfo'}
        onClose={closePanel}
        timeseriesPath={str('timeseriesPath')}
        info={(panel?.info as Record<string, unknown>) ?? null}
      />
      <DetailsDialog
        open={panel?.key === 'details'}
        onClose={closePanel}
        title={str('title')}
        subtitle={str('subtitle')}
        value={panel?.value}
      />
    </>
  );
}

/** The panels that change the server, and refresh the tree after. */
function ActionPanels({ panel, onClose, refreshAfter, parentOf }: PanelProps) {
  const closePanel = onClose;
  const str = (key: string): string => String(panel?.[key] ?? '');
  const refreshPanelNode = () => refreshAfter((panel?.node as ExplorerNode | undefined) ?? undefined);
  const panelNode = panel?.node as ExplorerNode | undefined;
  const { t } = useTranslation('databaseExplorer');
  return (
    <>
      <IotdbManagementSheet
        open={panel?.key === 'management'}
        onClose={closePanel}
        connectionId={str('connectionId')}
        nodeType={panelNode?.nodeType ?? ''}
        nodeName={panelNode ? nodeLabel(panelNode, t) : ''}
        nodeId={panelNode ? backendNodeId(panelNode) : ''}
        nodeMetadata={panelNode?.metadata ?? null}
      />
      <CreateDeviceDialog
        open={panel?.key === 'createDevice'}
        onClose={closePanel}
        onSuccess={refreshPanelNode}
        connectionId={str('connectionId')}
        storageGroup={str('storageGroup')}
      />
      <DatabaseInfoDialog
        open={panel?.key === 'databaseInfo'}
        onClose={closePanel}
        connectionId={str('connectionId')}
        database={str('database')}
      />
      <TableDesignerDialog
        open={panel?.key === 'tableDesigner'}
        onClose={closePanel}
        connectionId={str('connectionId')}
        database={str('database')}
        tableName={str('table')}
      />
      <UpdateBucketRetentionDialog
        open={panel?.key === 'updateBucketRetention'}
        onClose={closePanel}
        onSuccess={() => {
          // The bucket's row shows its retention: its parent lists it anew.
          const node = panel?.node as ExplorerNode | undefined;
          if (node) refreshAfter(parentOf(node) ?? node);
        }}
        connectionId={str('connectionId')}
        bucket={str('bucket')}
        retentionPeriod={Number(panel?.retentionPeriod ?? 0)}
      />
      <IotdbTemplateDialog
        open={panel?.key === 'iotdbTemplate'}
        onClose={() => {
          const node = panel?.node as ExplorerNode | undefined;
          closePanel();
          if (node && node.nodeType !== 'connection') refreshAfter(parentOf(node) ?? node);
        }}
        connectionId={str('connectionId')}
        mode={(panel?.mode as 'list' | 'mount') ?? 'list'}
        {...(panel?.devicePath ? { devicePath: str('devicePath') } : {})}
        {...(panel?.templateName ? { templateName: str('templateName') } : {})}
      />
    </>
  );
}

export function PanelDialogs({
  panel,
  onClose,
  refreshAfter,
  parentOf,
}: {
  panel: PanelDialog | null;
  onClose: () => void;
  refreshAfter: (node: ExplorerNode | undefined) => void;
  parentOf: (node: ExplorerNode) => ExplorerNode | undefined;
}) {
  return (
    <>
      <ListPanels panel={panel} onClose={onClose} />
      <ActionPanels panel={panel} onClose={onClose} refreshAfter={refreshAfter} parentOf={parentOf} />
    </>
  );
}
