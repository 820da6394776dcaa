import { describe, expect, it } from 'vitest'
import { fromBase64, toBase64 } from './base64'

describe('base64', () => {
  it.each([
    [[], ''],
    [[0], 'AA=='],
    [[0xfb, 0xff], '+/8='],
    [[1, 2, 3], 'AQID'],
  ])('encodes %j as %s and back', (bytes, text) => {
    expect(toBase64(new Uint8Array(bytes))).toBe(text)
    expect(Array.from(fromBase64(text))).toEqual(bytes)
  })

  it('encodes arrays longer than one 32 KiB slice like the whole array', () => {
    const bytes = new Uint8Array(32_769).map((_, i) => (i * 7) & 0xff)
    const text = toBase64(bytes)
    expect(text).toBe(Buffer.from(bytes).toString('base64'))
    expect(fromBase64(text.replace(/=+$/, ''))).toEqual(bytes)
  })

  it('decodes forgivingly: white space ignored, padding optional', () => {
    expect(Array.from(fromBase64(' AQ\nID '))).toEqual([1, 2, 3])
    expect(Array.from(fromBase64('AA'))).toEqual([0])
  })

  it.each(['A', 'AAAAA', 'A-B_', '!!!!'])('rejects %s', (text) => {
    expect(() => fromBase64(text)).toThrow()
  })
})
