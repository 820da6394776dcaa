/**
 * The one upload of the page whose chunk jobs may still run. A failed upload frees the sending view at once
 * while its jobs in flight run on; they end when the next upload takes the slot or another file is chosen,
 * so that the chunks held in memory and on the network stay those of one upload.
 *
 * Exports: takeUploadSlot() -> AbortController, freeUploadSlot().
 */

let holder: AbortController | null = null

/** Ends the upload that held the slot and gives the abort controller of the one that takes it now. */
export function takeUploadSlot(): AbortController {
  freeUploadSlot()
  holder = new AbortController()
  return holder
}

/** Ends the upload in the slot, if any: its requests are aborted, and its workers end with its last job. */
export function freeUploadSlot(): void {
  holder?.abort()
  holder = null
}
