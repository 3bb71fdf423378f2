// The result tabs of a run: one per statement, the writes together in one.
import { classifyStatement, statementCategory, type StatementCategory, type StoredResult } from '../../utils/results';

export interface ResultView {
  id: string;
  category: StatementCategory;
  kind: string;
  indexes: number[];
}

export function viewsOf(results: readonly StoredResult[], statements: readonly string[]): ResultView[] {
  const views: ResultView[] = [];
  const writes: number[] = [];
  results.forEach((_, index) => {
    const kind = classifyStatement(statements[index]);
    const category = statementCategory(kind);
    if (category === 'write') writes.push(index);
    else views.push({ id: `data-${index}`, category, kind, indexes: [index] });
  });
  if (writes.length > 0) {
    const first = writes[0] as number;
    views.splice(
      views.findIndex((view) => (view.indexes[0] ?? 0) > first) >= 0
        ? views.findIndex((view) => (view.indexes[0] ?? 0) > first)
        : views.length,
      0,
      { id: 'write-combined', category: 'write', kind: 'INSERT', indexes: writes },
    );
  }
  return views;
}
