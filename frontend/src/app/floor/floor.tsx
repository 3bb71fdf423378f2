// The start-up bench's floor page: the page's own React and ReactDOM, rendering one heading, so that
// the bench shows what any React page of ours pays before the workbench adds its own part.
import { createRoot } from 'react-dom/client';

const root = document.getElementById('root');
if (root) createRoot(root).render(<h1>Tessaline</h1>);
