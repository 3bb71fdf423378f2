// Texts of the "connections" namespace, resolved through the page's translation runtime.
type Translator = (key: string, options?: Record<string, unknown>) => string;

let translator: Translator = (key) => key;

export function setConnectionsTranslator(next: Translator): void {
  translator = next;
}

export function tc(key: string, options?: Record<string, unknown>): string {
  return translator(`connections:${key}`, options);
}
