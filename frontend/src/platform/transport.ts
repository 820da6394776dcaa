// The desktop shell's transport as its bridge script installs it in the page before any of our
// scripts run. Only the modules of this folder touch it.
export interface ShellEvent<T> {
  event: string
  id: number
  payload: T
}

export interface ShellTransport {
  invoke(cmd: string, args?: unknown): Promise<unknown>
  listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>
}

export function shellTransport(): ShellTransport | undefined {
  const ipc = (globalThis as { __TESSAVANE_IPC__?: ShellTransport }).__TESSAVANE_IPC__
  return typeof ipc === 'object' && ipc !== null ? ipc : undefined
}

export function requireShellTransport(): ShellTransport {
  const ipc = shellTransport()
  if (!ipc) throw new Error('not running inside the desktop shell')
  return ipc
}
