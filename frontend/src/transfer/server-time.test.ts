import { describe, expect, it } from 'vitest'
import { formatServerTime } from './server-time'

describe('formatServerTime', () => {
  it.each([
    ['2025-03-07T01:05:01', '2025/03/07 09:05:01', '2025-03-07 09:05:01'],
    ['2025-03-07T01:05:01.123456', '2025/03/07 09:05:01', '2025-03-07 09:05:01'],
    ['  2025-03-07T01:05:01Z ', '2025/03/07 09:05:01', '2025-03-07 09:05:01'],
    ['2025-03-07T09:05:01+08:00', '2025/03/07 09:05:01', '2025-03-07 09:05:01'],
    ['2025-03-07T09:05:01+0800', '2025/03/07 09:05:01', '2025-03-07 09:05:01'],
    // Midnight in Shanghai reads 00, never 24.
    ['2025-03-06T16:00:00', '2025/03/07 00:00:00', '2025-03-07 00:00:00'],
    ['2025-12-31T16:30:09.5Z', '2026/01/01 00:30:09', '2026-01-01 00:30:09'],
  ])('%s shows as %s (sent list) and %s (inbox)', (stamp, sent, inbox) => {
    expect(formatServerTime(stamp)).toBe(sent)
    expect(formatServerTime(stamp, 'inbox')).toBe(inbox)
  })

  it.each([[''], [null], [undefined], ['not a time'], ['2025-13-45T99:00:00']])('%j shows "—"', (stamp) => {
    expect(formatServerTime(stamp as string | null | undefined)).toBe('—')
    expect(formatServerTime(stamp as string | null | undefined, 'inbox')).toBe('—')
  })
})
