import { describe, expect, it } from 'vitest'
import { MAX_SAVE_NAME_BYTES, defaultSaveName, plainBaseName } from './save-name'

const ID = 'abcde123-0000-4000-8000-000000000000'

describe('the name offered in the save dialog', () => {
  it.each([
    ['report.pdf', 'report.pdf'],
    ['  report.pdf  ', 'report.pdf'],
    ['报告 2025.docx', '报告 2025.docx'],
    ['../../.bashrc', 'bashrc'],
    ['/etc/passwd', 'passwd'],
    ['..\\..\\Windows\\evil.exe', 'evil.exe'],
    ['dir/sub/', ''],
    ['..', ''],
    ['. . .', ''],
    ['bad\u0000na\u001bme\u007f.txt', 'badname.txt'],
    ['line\nbreak.txt', 'linebreak.txt'],
    ['trailing.dots...', 'trailing.dots'],
  ])('%j becomes %j', (name, expected) => {
    expect(plainBaseName(name)).toBe(expected)
  })

  it('bounds a long name, keeping its extension and whole characters', () => {
    const name = plainBaseName('文'.repeat(300) + '.tar.gz')
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(MAX_SAVE_NAME_BYTES)
    expect(name.endsWith('文.gz')).toBe(true)
    expect(plainBaseName('x'.repeat(400))).toHaveLength(MAX_SAVE_NAME_BYTES)
  })

  it.each([
    [{ file_id: ID, file_name: 'a.bin' }, 'a.bin'],
    [{ file_id: ID }, 'Tessavane_Decrypted_abcde.bin'],
    [{ file_id: ID, file_name: '   ' }, 'Tessavane_Decrypted_abcde.bin'],
    [{ file_id: ID, file_name: '../..' }, 'Tessavane_Decrypted_abcde.bin'],
    [{ file_id: ID, file_name: 42 }, 'Tessavane_Decrypted_abcde.bin'],
    [{ file_id: '../x/y', file_name: '' }, 'Tessavane_Decrypted_x.bin'],
  ])('item %j offers %j', (item, expected) => {
    expect(defaultSaveName(item)).toBe(expected)
  })
})
