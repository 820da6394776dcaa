/**
 * The name offered in the save dialog for a received file. The sender chooses the file name, so it is
 * reduced to a plain base name: no folder part, no control characters, no dot-only or hidden name, and a
 * bounded length; when nothing is left, the default "Tessavane_Decrypted_<first five of the id>.bin".
 *
 * Exports: MAX_SAVE_NAME_BYTES, plainBaseName(name), defaultSaveName(item).
 */

/** Bytes of UTF-8 a saved name may take; below the 255 of common file systems, with room for a suffix. */
export const MAX_SAVE_NAME_BYTES = 200

// C0 and C1 control characters and DEL.
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f-\u009f]/g
const MAX_EXTENSION_CHARS = 16
const encoder = new TextEncoder()

function utf8Length(text: string): number {
  return encoder.encode(text).length
}

/** Cuts whole characters off the end until the text fits into `maxBytes` of UTF-8. */
function cutToBytes(text: string, maxBytes: number): string {
  const chars = Array.from(text)
  while (chars.length > 0 && utf8Length(chars.join('')) > maxBytes) chars.pop()
  return chars.join('')
}

/** Keeps a short extension while the stem is shortened. */
function boundedName(name: string): string {
  if (utf8Length(name) <= MAX_SAVE_NAME_BYTES) return name
  const dot = name.lastIndexOf('.')
  const extension = dot > 0 && name.length - dot <= MAX_EXTENSION_CHARS ? name.slice(dot) : ''
  const stem = cutToBytes(name.slice(0, name.length - extension.length), MAX_SAVE_NAME_BYTES - utf8Length(extension))
  return stem.trim() === '' ? '' : stem + extension
}

/** The last path segment of a name, cleaned; empty when nothing usable is left. */
export function plainBaseName(name: string | null | undefined): string {
  const text = String(name ?? '').replace(CONTROL_CHARACTERS, '')
  const lastSegment = text.split(/[\\/]/).pop() ?? ''
  // Leading dots would make ".." or a hidden file; trailing dots and blanks are dropped by some systems.
  const cleaned = lastSegment.trim().replace(/^[.\s]+/, '').replace(/[.\s]+$/, '')
  return boundedName(cleaned)
}

/** The default path offered in the save dialog for an inbox item. */
export function defaultSaveName(item: { file_name?: unknown; file_id?: unknown }): string {
  const chosen = typeof item.file_name === 'string' ? plainBaseName(item.file_name) : ''
  if (chosen !== '') return chosen
  // File ids are UUIDs; anything else in their first five characters is dropped.
  const idPrefix = String(item.file_id ?? '').slice(0, 5).replace(/[^A-Za-z0-9_-]/g, '')
  return `Tessavane_Decrypted_${idPrefix}.bin`
}
