// Page side of native events ("decrypt-progress" and friends).
import { invoke } from './core'
import { requireShellTransport } from './transport'
import type { ShellEvent as TransportEvent } from './transport'

export type ShellEvent<T> = TransportEvent<T>
export type UnlistenFn = () => void

// Resolves once the shell has registered the listener, so no event emitted afterwards is missed.
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  return requireShellTransport().listen<T>(event, handler)
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload })
}
