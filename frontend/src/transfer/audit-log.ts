/**
 * The on-screen audit console of the sending and receiving screens: the last 120 lines, oldest first,
 * each starting with its source prefix. The receiving side puts the device's local time before each line.
 *
 * Exports: AUDIT_LOG_LIMIT, LOG_SOURCE, appendAuditLine(lines, line, limit?), localTimestamp(date?),
 * stampedLine(line, date?).
 */

export const AUDIT_LOG_LIMIT = 120

/** The source prefixes that start every console line. */
export const LOG_SOURCE = {
  system: '[系统日志]',
  kem: '[量子引擎]',
  symmetric: '[对称引擎]',
  network: '[网络层]',
} as const

/** Adds a line in place; a full console drops its oldest lines so that at most `limit` remain. */
export function appendAuditLine(lines: string[], line: string, limit = AUDIT_LOG_LIMIT): void {
  lines.push(line)
  const excess = lines.length - limit
  if (excess > 0) lines.splice(0, excess)
}

const two = (n: number) => String(n).padStart(2, '0')

/** The device's local time as YYYY-MM-DD HH:mm:ss (the year in full). */
export function localTimestamp(date: Date = new Date()): string {
  const day = `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`
  return `${day} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
}

/** A console line of the receiving side: "[<local time>] " before the line. */
export function stampedLine(line: string, date: Date = new Date()): string {
  return `[${localTimestamp(date)}] ${line}`
}
