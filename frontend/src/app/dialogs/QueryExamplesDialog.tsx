// A library of ready-made statements for the three InfluxDB generations, each with a copy button.
import { BookOpen } from 'lucide-react';

import { cn } from '@core';
import { DialogFrame, Tabs, TabsContent, TabsList, TabsTrigger } from '@components';

import { ExampleCard, useCopiedMark, useExampleText } from './examplesDialog/ExampleCard';
import { INFLUXDB_V1_EXAMPLES, INFLUXDB_V2_EXAMPLES, INFLUXDB_V3_EXAMPLES } from './queryExamples';

const TABS = [
  {
    value: 'v1',
    label: 'InfluxDB 1.x (InfluxQL)',
    list: INFLUXDB_V1_EXAMPLES,
    box: 'border-blue-500/30 bg-blue-500/10',
    text: 'InfluxQL 是 InfluxDB 1.x 版本的 SQL-like 查询语言，专为时间序列数据设计。 支持聚合函数、连续查询、保留策略等功能。',
    key: 'examples.intro.v1',
  },
  {
    value: 'v2',
    label: 'InfluxDB 2.x (Flux)',
    list: INFLUXDB_V2_EXAMPLES,
    box: 'border-purple-500/30 bg-purple-500/10',
    text: 'Flux 是 InfluxDB 2.x 的函数式数据脚本语言，提供更强大的数据处理能力。 支持复杂的数据转换、连接操作和自定义函数。',
    key: 'examples.intro.v2',
  },
  {
    value: 'v3',
    label: 'InfluxDB 3.x (SQL)',
    list: INFLUXDB_V3_EXAMPLES,
    box: 'border-green-500/30 bg-green-500/10',
    text: 'InfluxDB 3.x 重回标准 SQL，基于 Apache Arrow 和 DataFusion 构建。 支持完整的 SQL 语法，包括窗口函数、CTE、物化视图等高级功能。',
    key: 'examples.intro.v3',
  },
] as const;

export interface QueryExamplesDialogProps {
  visible: boolean;
  onClose: () => void;
}

export function QueryExamplesDialog({ visible, onClose }: QueryExamplesDialogProps) {
  const text = useExampleText();
  const { copied, copy } = useCopiedMark();

  return (
    <DialogFrame
      open={visible}
      onClose={onClose}
      testId="query-examples"
      className="flex max-h-[85vh] max-w-6xl flex-col"
      titleClassName="flex items-center gap-2"
      title={
        <>
          <BookOpen className="h-5 w-5 text-primary" />
          {text('examples.title', 'InfluxDB 查询示例')}
        </>
      }
      description={text(
        'examples.description',
        '涵盖 InfluxDB 1.x (InfluxQL)、2.x (Flux) 和 3.x (SQL) 版本的各种查询示例',
      )}
    >
      <Tabs defaultValue="v1" className="flex min-h-0 flex-1 flex-col">
        <TabsList className="grid w-full grid-cols-3">
          {TABS.map((tab) => (
            <TabsTrigger key={tab.value} value={tab.value}>
              {tab.label}
            </TabsTrigger>
          ))}
        </TabsList>
        {TABS.map((tab) => (
          <TabsContent key={tab.value} value={tab.value} className="min-h-0 flex-1 space-y-3 overflow-y-auto pr-1">
            <div className={cn('rounded-md border p-3', tab.box)}>
              <h4 className="mb-1 text-sm font-semibold">{tab.label}</h4>
              <p className="text-sm text-muted-foreground">{text(tab.key, tab.text)}</p>
            </div>
            {tab.list.map((example) => (
              <ExampleCard
                key={example.id}
                example={example}
                copied={copied === example.id}
                onCopy={() => void copy(example)}
              />
            ))}
          </TabsContent>
        ))}
      </Tabs>
    </DialogFrame>
  );
}
