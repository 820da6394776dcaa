// Page side of the native command bridge: a command by name with one object of named arguments.
// The answer is the command's JSON value; a refusal rejects with the error text itself (a string).
import { requireShellTransport, shellTransport } from './transport'

export type InvokeArgs = Record<string, unknown>

export function isDesktopShell(): boolean {
  return shellTransport() !== undefined
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return (await requireShellTransport().invoke(cmd, args)) as T
}
