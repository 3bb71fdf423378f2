// The shared component layer: styled primitives every screen builds on.
export * from './ui/badge';
export * from './ui/button';
export * from './ui/card';
export * from './ui/checkbox';
export * from './ui/context-menu';
export * from './ui/dialog';
export * from './ui/dropdown-menu';
export * from './ui/input';
export * from './ui/label';
export * from './ui/scroll-area';
export * from './ui/select';
export * from './ui/separator';
export * from './ui/sonner';
export * from './ui/switch';
export * from './ui/tabs';
export * from './ui/tooltip';
