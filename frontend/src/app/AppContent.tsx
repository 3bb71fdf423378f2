// The routed content: the workbench in the main window, a detached tab in a window opened with
// "?detached_tab=".
import { Suspense, lazy } from 'react';
import { Route, Routes, useLocation } from 'react-router';

import { DetachedTabWindow } from './workbench/DetachedTabWindow';
import { WorkbenchLayout } from './workbench/WorkbenchLayout';

// A page with every shared component, used by the appearance tests; loaded only when visited.
const ComponentGallery = lazy(() => import('./gallery/ComponentGallery'));

export function AppContent() {
  const location = useLocation();
  const detached = new URLSearchParams(location.search).get('detached_tab');
  if (detached !== null) return <DetachedTabWindow payload={detached} />;
  return (
    <Routes>
      <Route
        path="/__components"
        element={
          <Suspense fallback={null}>
            <ComponentGallery />
          </Suspense>
        }
      />
      <Route path="*" element={<WorkbenchLayout />} />
    </Routes>
  );
}
