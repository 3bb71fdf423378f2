// The data browser's column picker: which columns show, in which order (dragged).
import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
} from '@dnd-kit/core';
import {
  SortableContext,
  arrayMove,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { Columns3 } from 'lucide-react';
import type { Dispatch, ReactElement, SetStateAction } from 'react';

import { Badge, Button, Checkbox, Popover, PopoverContent, PopoverTrigger } from '@components';
import { useTranslation } from '@i18n';

function SortableColumn({
  column,
  checked,
  onToggle,
  timeLabel,
  dragTitle,
}: {
  column: string;
  checked: boolean;
  onToggle: () => void;
  timeLabel: string;
  dragTitle: string;
}): ReactElement {
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({ id: column });
  return (
    <div
      ref={setNodeRef}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      className="flex items-center gap-2 rounded px-1 py-0.5 text-sm hover:bg-accent"
      data-testid="column-picker-row"
    >
      <Checkbox checked={checked} onCheckedChange={onToggle} aria-label={column} />
      <span className="flex-1 truncate">{column}</span>
      {column.toLowerCase() === 'time' && (
        <Badge variant="secondary" className="text-[10px]">
          {timeLabel}
        </Badge>
      )}
      <button
        type="button"
        className="cursor-grab px-1 text-muted-foreground"
        title={dragTitle}
        {...attributes}
        {...listeners}
      >
        ⋮⋮
      </button>
    </div>
  );
}

export function ColumnChooser({
  columnOrder,
  setColumnOrder,
  visible,
  setVisible,
}: {
  columnOrder: string[];
  setColumnOrder: Dispatch<SetStateAction<string[]>>;
  visible: string[];
  setVisible: Dispatch<SetStateAction<string[]>>;
}): ReactElement {
  const { t } = useTranslation('dataBrowser');
  const sensors = useSensors(
    useSensor(PointerSensor),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = (event: DragEndEvent) => {
    const { active, over } = event;
    if (!over || active.id === over.id) return;
    setColumnOrder((current) =>
      arrayMove(current, current.indexOf(String(active.id)), current.indexOf(String(over.id))),
    );
  };
  const toggleColumn = (column: string) =>
    setVisible((current) => {
      if (current.includes(column)) return current.length === 1 ? current : current.filter((c) => c !== column);
      return [...current, column];
    });
  const allChosen = visible.length === columnOrder.length;

  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button size="sm" variant="outline" data-testid="data-browser-columns">
          <Columns3 className="h-3.5 w-3.5" />
          {t('columns_selector', { visible: visible.length, total: columnOrder.length })}
        </Button>
      </PopoverTrigger>
      <PopoverContent className="w-72 p-2" align="end">
        <div className="mb-1 flex items-center justify-between">
          <span className="text-sm font-medium">{t('column_display_settings')}</span>
          <Button
            size="sm"
            variant="ghost"
            onClick={() => setVisible(allChosen ? columnOrder.slice(0, 1) : [...columnOrder])}
          >
            {allChosen ? t('deselect_all') : t('select_all')}
          </Button>
        </div>
        <p className="mb-1 text-xs text-muted-foreground">{t('drag_to_reorder')}</p>
        <div className="max-h-72 overflow-auto">
          <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
            <SortableContext items={columnOrder} strategy={verticalListSortingStrategy}>
              {columnOrder.map((column) => (
                <SortableColumn
                  key={column}
                  column={column}
                  checked={visible.includes(column)}
                  onToggle={() => toggleColumn(column)}
                  timeLabel={t('time_column')}
                  dragTitle={t('dragToSort')}
                />
              ))}
            </SortableContext>
          </DndContext>
        </div>
      </PopoverContent>
    </Popover>
  );
}
