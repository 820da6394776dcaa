/**
 * The key vault: sealed formats (./sealing), device records in IndexedDB (./vault-db) and KeyStorage (./key-store).
 */
export * from './sealing'
export * from './vault-db'
export * from './key-store'
