/**
 * The clock of the drifting backgrounds. The style sheets derive every background movement (gradient
 * drift, glow breathing, grid pulse) from one custom property, `--ambient-t` (seconds), on the root;
 * this clock advances it a few times a second. Each step then only moves pre-drawn layers: nothing is
 * re-blurred or re-painted, and the web view draws a handful of frames a second instead of sixty.
 * The clock stands still while the window is hidden or minimised, while the user has left the window
 * alone for a while (when asked to rest), and never runs when the desktop asks for reduced motion.
 *
 * Exports: AMBIENT_TIME_PROPERTY, AmbientClock, AmbientClockOptions, startAmbientClock(options?).
 */

export const AMBIENT_TIME_PROPERTY = '--ambient-t'

export interface AmbientClockOptions {
  /** Steps a second. */
  stepsPerSecond?: number
  root?: HTMLElement
  doc?: Document
  now?: () => number
  reducedMotion?: MediaQueryList | null
  /** Stand still once no input has come for this long; null: never. */
  restAfterMs?: number | null
}

export interface AmbientClock {
  /** Changes the pace and the rest; the time runs on from where it stands. */
  setPace(stepsPerSecond: number, restAfterMs: number | null): void
  stop(): void
}

function reducedMotionQuery(): MediaQueryList | null {
  return typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null
}

export function startAmbientClock(options: AmbientClockOptions = {}): AmbientClock {
  const doc = options.doc ?? document
  const root = options.root ?? doc.documentElement
  const now = options.now ?? (() => performance.now())
  const reduced = options.reducedMotion === undefined ? reducedMotionQuery() : options.reducedMotion
  let stepsPerSecond = options.stepsPerSecond ?? 2
  let restAfterMs = options.restAfterMs ?? null
  let lastInput = now()
  let timer: ReturnType<typeof setTimeout> | null = null
  // Time shown so far, and the clock reading when it last resumed: hidden time does not count.
  let shown = 0
  let resumedAt: number | null = null

  const resting = () => restAfterMs !== null && now() - lastInput >= restAfterMs
  const mayRun = () => !doc.hidden && !reduced?.matches && stepsPerSecond > 0 && !resting()

  function step(): void {
    timer = null
    if (resumedAt === null) return
    const seconds = shown + (now() - resumedAt) / 1000
    // Three decimals: a value that changes in every step, without a new text for every microsecond.
    root.style.setProperty(AMBIENT_TIME_PROPERTY, seconds.toFixed(3))
    if (resting()) pause()
    else timer = setTimeout(step, 1000 / stepsPerSecond)
  }

  function pause(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
    if (resumedAt !== null) shown += (now() - resumedAt) / 1000
    resumedAt = null
  }

  function update(): void {
    if (!mayRun()) {
      pause()
      if (reduced?.matches) root.style.removeProperty(AMBIENT_TIME_PROPERTY)
      return
    }
    if (resumedAt === null) {
      resumedAt = now()
      step()
    }
  }

  function onInput(): void {
    lastInput = now()
    if (resumedAt === null) update()
  }

  const inputEvents = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'] as const
  doc.addEventListener('visibilitychange', update)
  for (const name of inputEvents) doc.addEventListener(name, onInput, { passive: true, capture: true })
  reduced?.addEventListener('change', update)
  update()

  return {
    setPace(steps, rest) {
      stepsPerSecond = steps
      restAfterMs = rest
      lastInput = now()
      pause()
      update()
    },
    stop() {
      pause()
      doc.removeEventListener('visibilitychange', update)
      for (const name of inputEvents) doc.removeEventListener(name, onInput, { capture: true })
      reduced?.removeEventListener('change', update)
    },
  }
}
