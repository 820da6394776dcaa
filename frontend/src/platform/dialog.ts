// Page side of the native dialog plugin.
import { invoke } from './core'

export interface DialogFilter {
  name: string
  extensions: string[]
}
export interface SaveDialogOptions {
  title?: string
  defaultPath?: string
  filters?: DialogFilter[]
}
export interface OpenDialogOptions extends SaveDialogOptions {
  multiple?: boolean
  directory?: boolean
}
export interface MessageDialogOptions {
  title?: string
  kind?: 'info' | 'warning' | 'error'
  okLabel?: string
  cancelLabel?: string
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options })
}
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options })
}
export async function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message: text, ...options })
}
export function ask(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|ask', { message: text, ...options })
}
export function confirm(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|confirm', { message: text, ...options })
}
