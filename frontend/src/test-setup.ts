// Test environment: IndexedDB from fake-indexeddb; WebCrypto is Node's own.
import 'fake-indexeddb/auto'
