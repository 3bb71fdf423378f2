// The main window's workbench. Its panels (connections, explorer, query tabs, results) are laid
// out here; until then it is an empty frame.
export function WorkbenchLayout() {
  return <div data-testid="workbench" className="flex h-screen w-screen flex-col bg-background text-foreground" />;
}
