/** Month name, day, two-digit hour and minute in the page's language (the panels' lists show times so). */
export function shortDateTime(date: Date, language: string): string {
  return new Intl.DateTimeFormat(language, {
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  }).format(date);
}
