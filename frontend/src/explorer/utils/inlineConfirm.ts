import type { ExplorerNode } from './treeModel';

// Disconnecting and deleting a connection are confirmed in a small panel beside the pointer.
export const CONFIRMED_INLINE = new Set(['disconnect', 'delete_connection']);
const PANEL = { width: 288, height: 150, gap: 10, margin: 16 };

//! Where the confirmation panel goes for a press at `point`: above and left of it, flipped to
//! the right or below near the left or top edge, and kept 16 px inside the window.
export function confirmPlacement(
  point: { x: number; y: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  let left = point.x - PANEL.gap - PANEL.width;
  let top = point.y - PANEL.gap - PANEL.height;
  if (left < PANEL.margin) left = point.x + PANEL.gap;
  if (top < PANEL.margin) top = point.y + PANEL.gap;
  left = Math.min(left, viewport.width - PANEL.margin - PANEL.width);
  top = Math.min(top, viewport.height - PANEL.margin - PANEL.height);
  return { left: Math.max(PANEL.margin, left), top: Math.max(PANEL.margin, top) };
}

export interface PendingConfirm {
  action: string;
  node: ExplorerNode;
  left: number;
  top: number;
}
