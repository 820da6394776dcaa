/**
 * What the screen shows of a running transfer (status, progress, audit console), and a reporter that
 * draws it at most once per frame: status and progress that arrive between two frames collapse to
 * the last value, console lines queue in order and land together. A chunk every few milliseconds then
 * costs one redraw a frame instead of one per chunk.
 *
 * Exports: TransferScreen, FrameScheduler, ScreenReporter, createTransferScreen(), nextFrame(draw),
 * frameReporter(screen, options?).
 */
import { reactive } from 'vue'
import { AUDIT_LOG_LIMIT, appendAuditLine } from './audit-log'

export interface TransferScreen {
  status: string
  progress: number
  /** The console, oldest first, at most AUDIT_LOG_LIMIT lines. */
  lines: string[]
  /** Lines dropped from the front since the console was last emptied: lines[i] is line number dropped + i. */
  dropped: number
}

export function createTransferScreen(): TransferScreen {
  return reactive({ status: '', progress: 0, lines: [], dropped: 0 })
}

/** Calls `draw` once, at the next frame. */
export type FrameScheduler = (draw: () => void) => void

/** How long a queued update may wait when the web view draws no frames (a hidden or minimised window). */
const HIDDEN_WINDOW_FLUSH_MS = 250

export const nextFrame: FrameScheduler = (draw) => {
  let drawn = false
  const once = () => {
    if (drawn) return
    drawn = true
    cancelAnimationFrame(frame)
    clearTimeout(timer)
    draw()
  }
  const frame = requestAnimationFrame(once)
  const timer = setTimeout(once, HIDDEN_WINDOW_FLUSH_MS)
}

export interface ScreenReporter {
  /** Empty status, progress 0, empty console; updates still queued are dropped. */
  reset(): void
  status(text: string): void
  progress(percent: number): void
  log(line: string): void
  /** Draws what is queued now, without waiting for the frame. */
  flush(): void
}

export interface FrameReporterOptions {
  schedule?: FrameScheduler
  /** Turns a reported line into the console line (the receiving side puts the time before it). */
  line?: (line: string) => string
}

export function frameReporter(screen: TransferScreen, options: FrameReporterOptions = {}): ScreenReporter {
  const schedule = options.schedule ?? nextFrame
  const toLine = options.line ?? ((line: string) => line)
  let scheduled = false
  let reset = false
  let status: string | undefined
  let progress: number | undefined
  let lines: string[] = []
  // Lines that fell off the queue's front because more than a full console arrived within one frame.
  let overflow = 0

  function draw(): void {
    scheduled = false
    if (reset) {
      screen.lines = []
      screen.dropped = 0
      screen.status = ''
      screen.progress = 0
    }
    if (status !== undefined) screen.status = status
    if (progress !== undefined) screen.progress = progress
    screen.dropped += overflow
    for (const line of lines) {
      if (screen.lines.length >= AUDIT_LOG_LIMIT) screen.dropped += 1
      appendAuditLine(screen.lines, line)
    }
    reset = false
    status = undefined
    progress = undefined
    lines = []
    overflow = 0
  }

  function queue(): void {
    if (scheduled) return
    scheduled = true
    schedule(() => {
      if (scheduled) draw()
    })
  }

  return {
    reset() {
      reset = true
      status = undefined
      progress = undefined
      lines = []
      overflow = 0
      queue()
    },
    status(text) {
      status = text
      queue()
    },
    progress(percent) {
      progress = percent
      queue()
    },
    log(line) {
      lines.push(toLine(line))
      if (lines.length > AUDIT_LOG_LIMIT) {
        lines.shift()
        overflow += 1
      }
      queue()
    },
    flush() {
      if (scheduled) draw()
    },
  }
}
