// Page entry. The bridge's shell module loads first: it takes the invoke key out of the address
// before anything else runs; then browser mode's kept web storage comes back, before any store
// reads its entries.
import './core/api/pageStorage';
import './core/api/bridge';

import { mount } from './app/bootstrap';

const root = document.getElementById('root');
if (root) mount(root);
