// A statement editor with one language, for generated statements shown to the user.
import { useMemo, type ReactElement } from 'react';

import { isDialect } from '../../utils/dialects';
import { CodeMirrorEditor } from './CodeMirrorEditor';
import { languageBundle } from './languages';

export interface SimpleCodeEditorProps {
  value: string;
  onChange?: (text: string) => void;
  height?: string;
  language?: string;
  readOnly?: boolean;
  className?: string;
}

export function SimpleCodeEditor({
  value,
  onChange,
  height = '200px',
  language = 'sql',
  readOnly = false,
  className,
}: SimpleCodeEditorProps): ReactElement {
  const extensions = useMemo(() => languageBundle(language), [language]);
  return (
    <CodeMirrorEditor
      value={value}
      {...(onChange ? { onChange: (text: string) => onChange(text) } : {})}
      height={height}
      extensions={extensions}
      dialect={isDialect(language) ? language : 'sql'}
      readOnly={readOnly}
      {...(className ? { className } : {})}
    />
  );
}
