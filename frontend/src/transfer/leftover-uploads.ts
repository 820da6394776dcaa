/**
 * The chunk jobs that ended uploads of the page left running. An upload runs to its end whether or not its
 * view is shown, beside any other. A failed or stopped upload frees the sending view at once while its jobs in
 * flight run on; they end when the next upload starts or another file is chosen, so that the chunks held in
 * memory and on the network are those of uploads still under way.
 *
 * Exports: keepUntilNextUpload(controller, idle), endLeftoverUploads().
 */

const leftovers = new Set<AbortController>()

/** Holds an ended upload's controller until its last job ends (`idle`) or the next upload ends it. */
export function keepUntilNextUpload(controller: AbortController, idle: Promise<unknown>): void {
  leftovers.add(controller)
  void idle.finally(() => leftovers.delete(controller))
}

/** Ends the jobs of every ended upload: their requests are aborted, and their workers end with their last job. */
export function endLeftoverUploads(): void {
  for (const controller of leftovers) controller.abort()
  leftovers.clear()
}
