/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Base URL of the transfer server; the stand-in server listens on http://127.0.0.1:8787 by default. */
  readonly VITE_API_BASE_URL?: string
}
interface ImportMeta {
  readonly env: ImportMetaEnv
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
