/**
 * Display of the server's time stamps in the zone Asia/Shanghai on the 24-hour clock. A stamp without a
 * zone is read as UTC. Two forms: the sent list's (zh-CN date-time text, YYYY/MM/DD HH:mm:ss) and the
 * inbox's (YYYY-MM-DD HH:mm:ss).
 *
 * Exports: formatServerTime(text, form?), ServerTimeForm.
 */

export type ServerTimeForm = 'sent' | 'inbox'

const NO_TIME = '—'
const ZONE_OFFSET_AT_END = /[+-]\d{2}:?\d{2}$/
const FRACTION_AT_END = /\.\d+$/

// "h23" rather than hour12:false: some engines print midnight as "24" under hour12:false.
const formatter = new Intl.DateTimeFormat('zh-CN', {
  timeZone: 'Asia/Shanghai',
  hourCycle: 'h23',
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
})

function asUtcWhenZoneless(text: string): string {
  if (text.includes('Z') || ZONE_OFFSET_AT_END.test(text)) return text
  return text.replace(FRACTION_AT_END, '') + 'Z'
}

function inboxText(date: Date): string {
  const parts: Record<string, string> = {}
  for (const part of formatter.formatToParts(date)) parts[part.type] = part.value
  const field = (type: string) => {
    const value = parts[type]
    return value === undefined ? '' : type === 'year' ? value : value.padStart(2, '0')
  }
  return `${field('year')}-${field('month')}-${field('day')} ${field('hour')}:${field('minute')}:${field('second')}`
}

/** A server time stamp as display text; "—" for a missing, empty or unreadable one. */
export function formatServerTime(text: string | null | undefined, form: ServerTimeForm = 'sent'): string {
  try {
    if (text == null || text === '') return NO_TIME
    const date = new Date(asUtcWhenZoneless(String(text).trim()))
    if (Number.isNaN(date.getTime())) return NO_TIME
    return form === 'inbox' ? inboxText(date) : formatter.format(date)
  } catch {
    return NO_TIME
  }
}
