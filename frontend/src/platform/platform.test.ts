import { afterEach, describe, expect, it, vi } from 'vitest'

import { invoke, isDesktopShell } from './core'
import { confirm, message, save } from './dialog'
import { emit, listen } from './event'
import { open as openLink } from './shell'

type Handler = (e: { event: string; id: number; payload: unknown }) => void

function installShell(answer: (cmd: string, args: unknown) => Promise<unknown>) {
  const handlers = new Map<number, { event: string; handler: Handler }>()
  let next = 1
  const ipc = {
    invoke: vi.fn(answer),
    listen: vi.fn(async (event: string, handler: Handler) => {
      const id = next++
      handlers.set(id, { event, handler })
      return () => handlers.delete(id)
    }),
    deliver(event: string, payload: unknown) {
      for (const [id, l] of handlers) if (l.event === event) l.handler({ event, id, payload })
    },
  }
  ;(globalThis as Record<string, unknown>).__TESSAVANE_IPC__ = ipc
  return ipc
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__TESSAVANE_IPC__
})

describe('platform bridge', () => {
  it('fails clearly outside the desktop shell', async () => {
    expect(isDesktopShell()).toBe(false)
    await expect(invoke('derive_key_pbkdf2')).rejects.toThrow('not running inside the desktop shell')
    await expect(listen('decrypt-progress', () => {})).rejects.toThrow('not running inside the desktop shell')
  })

  it('passes the command and its named arguments, and the refusal text unchanged', async () => {
    const ipc = installShell(async (cmd) => {
      if (cmd === 'get_decrypt_output_dir') return '/home/u/.local/share/com.tessavane/decrypted'
      throw 'Command nope not found'
    })
    expect(isDesktopShell()).toBe(true)
    await expect(invoke<string>('get_decrypt_output_dir')).resolves.toContain('com.tessavane')
    expect(ipc.invoke).toHaveBeenCalledWith('get_decrypt_output_dir', {})
    await expect(invoke('nope', { a: 1 })).rejects.toBe('Command nope not found')
  })

  it('maps the dialog and event calls to their plugin commands', async () => {
    const ipc = installShell(async (cmd) => (cmd === 'plugin:dialog|save' ? '/tmp/out.bin' : cmd === 'plugin:dialog|confirm'))
    await expect(save({ defaultPath: 'out.bin' })).resolves.toBe('/tmp/out.bin')
    expect(ipc.invoke).toHaveBeenCalledWith('plugin:dialog|save', { options: { defaultPath: 'out.bin' } })
    await message('done', { kind: 'info' })
    expect(ipc.invoke).toHaveBeenCalledWith('plugin:dialog|message', { message: 'done', kind: 'info' })
    await expect(confirm('sure?')).resolves.toBe(true)
    await emit('ping', [1])
    expect(ipc.invoke).toHaveBeenCalledWith('plugin:event|emit', { event: 'ping', payload: [1] })
    await openLink('https://example.org/')
    expect(ipc.invoke).toHaveBeenCalledWith('plugin:shell|open', { path: 'https://example.org/' })
  })

  it('delivers events to listeners until they unlisten', async () => {
    const ipc = installShell(async () => null)
    const seen: unknown[] = []
    const unlisten = await listen<[number, number]>('decrypt-progress', (e) => seen.push(e.payload))
    ipc.deliver('decrypt-progress', [1, 2])
    ipc.deliver('other', 'x')
    unlisten()
    ipc.deliver('decrypt-progress', [2, 2])
    expect(seen).toEqual([[1, 2]])
  })
})
