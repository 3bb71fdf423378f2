// One ready-made statement: its title, level, category and tags, and the statement with a copy button.
import { Check, Code2, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { cn } from '@core';
import { useTranslation } from '@i18n';
import { Badge, Button, Tooltip, TooltipContent, TooltipTrigger } from '@components';
import { copyText } from '@connections';

import type { Difficulty, QueryExample } from '../queryExamples';

// Tags in plain ASCII are the language's own keywords and functions ("GROUP BY", "aggregateWindow").
const KEYWORD_TAG = /^[\x20-\x7e]+$/;

const DIFFICULTY: Record<Difficulty, { label: string; className: string }> = {
  beginner: { label: '初级', className: 'bg-green-500/15 text-green-700 dark:text-green-400' },
  intermediate: { label: '中级', className: 'bg-yellow-500/15 text-yellow-700 dark:text-yellow-400' },
  advanced: { label: '高级', className: 'bg-red-500/15 text-red-700 dark:text-red-400' },
};

/** The examples' own texts are Chinese; each has its translation under the example's id. */
export function useExampleText() {
  const { t } = useTranslation('query');
  return (key: string, chinese: string) => t(key, { defaultValue: chinese });
}

/** The example last copied, marked for 2 s; one timer, so a second copy moves the mark and restarts it. */
export function useCopiedMark() {
  const text = useExampleText();
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async (example: QueryExample) => {
    if (!(await copyText(example.query, text('examples.copied_toast', '查询已复制到剪贴板')))) return;
    setCopied(example.id);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), 2000);
  };
  return { copied, copy };
}

function ExampleTags({ example }: { example: QueryExample }) {
  const text = useExampleText();
  return (
    <div className="flex flex-wrap gap-1">
      <Badge variant="secondary">{text(`examples.categories.${example.category}`, example.category)}</Badge>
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
  );
}

function CopyButton({ copied, onCopy }: { copied: boolean; onCopy: () => void }) {
  const text = useExampleText();
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon" className="absolute right-1.5 top-1.5 h-7 w-7" onClick={onCopy}>
          {copied ? <Check className="h-4 w-4 text-green-600" /> : <Copy className="h-4 w-4" />}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{copied ? text('examples.copied', '已复制') : text('examples.copy', '复制查询')}</TooltipContent>
    </Tooltip>
  );
}

interface ExampleCardProps {
  example: QueryExample;
  copied: boolean;
  onCopy: () => void;
}

export function ExampleCard({ example, copied, onCopy }: ExampleCardProps) {
  const text = useExampleText();
  const difficulty = DIFFICULTY[example.difficulty] ?? { label: '未知', className: 'bg-muted text-muted-foreground' };
  const level = DIFFICULTY[example.difficulty] ? example.difficulty : 'unknown';
  return (
    <div className="space-y-2 rounded-md border p-3">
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
      <ExampleTags example={example} />
      <div className="relative">
        <pre className="overflow-x-auto rounded-md bg-muted p-3 pr-10 font-mono text-xs">{example.query}</pre>
        <CopyButton copied={copied} onCopy={onCopy} />
      </div>
    </div>
  );
}
