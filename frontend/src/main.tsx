// Page entry. The bridge (and with it the shell module) loads first: it takes the invoke key out
// of the address before anything else runs.
import './core/api/bridge';

import { mount } from './app/bootstrap';

const root = document.getElementById('root');
if (root) mount(root);
