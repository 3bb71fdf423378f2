// The opened containers live in the connections area; this re-export goes once the explorer imports them from there.
export { useOpenedDatabasesStore } from '@connections';
