// Page side of native events ("decrypt-progress" and friends).
import { invoke } from './core'

export interface ShellEvent<T> {
  event: string
  payload: T
}
export type UnlistenFn = () => void

export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const ipc = (globalThis as any).__TESSAVANE_IPC__
  if (!ipc) throw new Error('not running inside the desktop shell')
  return ipc.listen(event, handler) as Promise<UnlistenFn>
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload })
}
