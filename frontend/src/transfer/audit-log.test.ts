import { describe, expect, it } from 'vitest'
import { AUDIT_LOG_LIMIT, appendAuditLine, localTimestamp, stampedLine } from './audit-log'

describe('audit console lines', () => {
  it('keeps the last 120 lines, oldest first', () => {
    const lines: string[] = []
    for (let i = 0; i < 130; i++) appendAuditLine(lines, `[系统日志] ${i}`)
    expect(AUDIT_LOG_LIMIT).toBe(120)
    expect(lines).toHaveLength(120)
    expect(lines[0]).toBe('[系统日志] 10')
    expect(lines[119]).toBe('[系统日志] 129')
  })

  it('stamps receiving-side lines with the local time, every field but the year two digits', () => {
    const date = new Date(2026, 0, 2, 3, 4, 5)
    expect(localTimestamp(date)).toBe('2026-01-02 03:04:05')
    expect(stampedLine('[网络层] x', date)).toBe('[2026-01-02 03:04:05] [网络层] x')
  })
})
