// An IoTDB timeseries (aligned or not).
import { quoteIotdbPath } from '@core';
import { notify } from '@connections';
import { translate } from '@i18n';

import { IotdbApi } from '../api/iotdbApi';
import { copyText, entry, icons, ta, te } from './shared';
import type { Action, NodeKindTable } from './types';

const queryTimeseries: Action = ({ node, connectionId, names: { seriesPath }, host }) => {
  const parts = seriesPath.split('.');
  if (parts.length < 2) {
    notify.error(ta('invalid_timeseries_path', { path: seriesPath }));
    return;
  }
  const storageGroup = node.metadata.storage_group ?? parts.slice(0, 2).join('.');
  host.runStatement(
    `SELECT ${quoteIotdbPath(parts.at(-1) ?? '')} FROM ${quoteIotdbPath(parts.slice(0, -1).join('.'))} LIMIT 1000;`,
    storageGroup,
    connectionId,
  );
  notify.info(translate('menu:iotdb_messages.querying_timeseries', { timeseriesPath: seriesPath }));
};

const timeseriesInfo: Action = async ({ connectionId, names: { seriesPath }, host }) => {
  const info = await IotdbApi.timeseriesInfo(connectionId, seriesPath);
  host.showPanel({ key: 'timeseriesInfo', timeseriesPath: seriesPath, info });
};

const timeseriesStatistics: Action = async ({ connectionId, names: { seriesPath }, host }) => {
  const stats = await IotdbApi.timeseriesStatistics(connectionId, seriesPath);
  host.showPanel({ key: 'details', title: ta('timeseries_stats_title'), subtitle: seriesPath, value: stats });
};

const dropTimeseries: Action = ({ node, connectionId, names, host }) => {
  const path = quoteIotdbPath(names.seriesPath);
  host.askToDrop(te('confirm.dropTimeseriesTitle'), te('confirm.dropTimeseriesMessage', { name: path }), node, () =>
    IotdbApi.deleteTimeseries(connectionId, path).then(() => undefined),
  );
};

export const timeseriesTable: NodeKindTable = {
  kind: 'timeseries',
  matches: (type) => type === 'timeseries' || type === 'aligned_timeseries',
  groups: [
    {
      heading: 'timeseries_operations',
      entries: [
        entry('query_timeseries', 'query_timeseries', icons.search, queryTimeseries),
        entry('timeseries_info', 'timeseries_info', icons.info, timeseriesInfo),
      ],
    },
    {
      heading: 'data_analysis',
      entries: [entry('timeseries_stats', 'table_statistics', icons.chart, timeseriesStatistics)],
    },
    {
      entries: [
        entry('copy_timeseries_name', 'copy_timeseries_name', icons.copy, ({ names }) =>
          copyText(names.seriesPath, ta('copied_name')),
        ),
      ],
    },
    { entries: [entry('delete_timeseries', 'delete_timeseries', icons.trash, dropTimeseries, { destructive: true })] },
  ],
};
