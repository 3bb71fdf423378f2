// The first rows of a statement's answer, as the information dialogs preview a table.
export interface PreviewSeries {
  columns?: string[];
  values?: unknown[][];
}

export function SeriesPreviewTable({ series, className }: { series: PreviewSeries; className: string }) {
  return (
    <div className={className}>
      <table className="w-full text-xs">
        <thead className="bg-muted">
          <tr>
            {(series.columns ?? []).map((column) => (
              <th key={column} className="px-2 py-1 text-left font-medium">
                {column}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {(series.values ?? []).slice(0, 10).map((row, index) => (
            <tr key={index} className="border-t">
              {row.map((cell, position) => (
                <td key={position} className="px-2 py-1 font-mono">
                  {cell === null || cell === undefined ? '' : String(cell)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
