// The page's composition root: it alone may import every area.
export { App } from './App';
export { mount } from './bootstrap';
