// Page side of the shell plugin: opens an http, https, mailto or tel link with the system's handler.
import { invoke } from './core'

export async function open(link: string): Promise<void> {
  await invoke('plugin:shell|open', { path: link })
}
