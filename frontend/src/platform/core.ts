// Page side of the native command bridge. The desktop shell replaces these bodies' transport;
// the signatures are what the rest of the front end relies on.
export type InvokeArgs = Record<string, unknown>

export function isDesktopShell(): boolean {
  return typeof (globalThis as any).__TESSAVANE_IPC__ === 'object'
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const ipc = (globalThis as any).__TESSAVANE_IPC__
  if (!ipc) throw new Error('not running inside the desktop shell')
  return ipc.invoke(cmd, args) as Promise<T>
}
