// A library of ready-made statements for the three InfluxDB generations, each with a copy button.
import { BookOpen, Check, Code2, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { cn } from '@core';
import { useTranslation } from '@i18n';
import {
  Badge,
  Button,
  DialogFrame,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '@components';
import { copyText } from '@connections';

import {
  INFLUXDB_V1_EXAMPLES,
  INFLUXDB_V2_EXAMPLES,
  INFLUXDB_V3_EXAMPLES,
  type Difficulty,
  type QueryExample,
} from './queryExamples';

// Tags in plain ASCII are the language's own keywords and functions ("GROUP BY", "aggregateWindow").
const KEYWORD_TAG = /^[\x20-\x7e]+$/;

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

const DIFFICULTY: Record<Difficulty, { label: string; className: string }> = {
  beginner: { label: '初级', className: 'bg-green-500/15 text-green-700 dark:text-green-400' },
  intermediate: { label: '中级', className: 'bg-yellow-500/15 text-yellow-700 dark:text-yellow-400' },
  advanced: { label: '高级', className: 'bg-red-500/15 text-red-700 dark:text-red-400' },
};

export interface QueryExamplesDialogProps {
  visible: boolean;
  onClose: () => void;
}

export function QueryExamplesDialog({ visible, onClose }: QueryExamplesDialogProps) {
  const { t } = useTranslation('query');
  // The examples' own texts are Chinese; each has its translation under the example's id.
  const text = (key: string, chinese: string) => t(key, { defaultValue: chinese });
  const [copied, setCopied] = useState<string | null>(null);
  // One timer for the mark: a second copy moves it and restarts the 2 s.
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async (example: QueryExample) => {
    if (!(await copyText(example.query, text('examples.copied_toast', '查询已复制到剪贴板')))) return;
    setCopied(example.id);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), 2000);
  };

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
            {tab.list.map((example) => {
              const difficulty = DIFFICULTY[example.difficulty] ?? {
                label: '未知',
                className: 'bg-muted text-muted-foreground',
              };
              const level = DIFFICULTY[example.difficulty] ? example.difficulty : 'unknown';
              return (
                <div key={example.id} className="space-y-2 rounded-md border p-3">
                  <div className="flex items-start justify-between gap-3">
                    <div>
                      <div className="flex items-center gap-2 text-sm font-medium">
                        <Code2 className="h-4 w-4 text-muted-foreground" />
                        {text(`examples.items.${example.id}.title`, example.title)}
                      </div>
                      <p className="mt-0.5 text-xs text-muted-foreground">
                        {text(`examples.items.${example.id}.description`, example.description)}
                      </p>
                    </div>
                    <Badge className={cn('border-0', difficulty.className)}>
                      {text(`examples.difficulty.${level}`, difficulty.label)}
                    </Badge>
                  </div>
                  <div className="flex flex-wrap gap-1">
                    <Badge variant="secondary">
                      {text(`examples.categories.${example.category}`, example.category)}
                    </Badge>
                    {example.tags.map((tag) => (
                      <Badge
                        key={tag}
                        variant="outline"
                        // A keyword or function of the query language is code, the same in every language.
                        translate={KEYWORD_TAG.test(tag) ? 'no' : undefined}
                        className={KEYWORD_TAG.test(tag) ? 'font-mono font-normal' : 'font-normal'}
                      >
                        {text(`examples.tags.${tag}`, tag)}
                      </Badge>
                    ))}
                  </div>
                  <div className="relative">
                    <pre className="overflow-x-auto rounded-md bg-muted p-3 pr-10 font-mono text-xs">
                      {example.query}
                    </pre>
                    <Tooltip>
                      <TooltipTrigger asChild>
                        <Button
                          variant="ghost"
                          size="icon"
                          className="absolute right-1.5 top-1.5 h-7 w-7"
                          onClick={() => void copy(example)}
                        >
                          {copied === example.id ? (
                            <Check className="h-4 w-4 text-green-600" />
                          ) : (
                            <Copy className="h-4 w-4" />
                          )}
                        </Button>
                      </TooltipTrigger>
                      <TooltipContent>
                        {copied === example.id ? text('examples.copied', '已复制') : text('examples.copy', '复制查询')}
                      </TooltipContent>
                    </Tooltip>
                  </div>
                </div>
              );
            })}
          </TabsContent>
        ))}
      </Tabs>
    </DialogFrame>
  );
}
