import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import * as api from './endpoints'
import { TOKEN_STORAGE_KEY } from './local-session'

const BASE = 'http://127.0.0.1:8787'

let spy: ReturnType<typeof vi.fn>
beforeEach(() => {
  localStorage.clear()
  spy = vi.fn(async () => new Response('{}'))
  vi.stubGlobal('fetch', spy)
})
afterEach(() => vi.unstubAllGlobals())

function lastCall() {
  const [url, init] = spy.mock.calls.at(-1) as [string, RequestInit]
  return { url, init, headers: init.headers as Headers }
}

describe('JSON and empty-body endpoints', () => {
  // [call, method, path, JSON body text or null]
  const rows: [string, () => Promise<Response>, string, string, string | null][] = [
    ['send code', () => api.requestEmailCode('a@b.c'), 'POST', '/api/auth/send-code', '{"email":"a@b.c"}'],
    ['send reset code', () => api.requestEmailCode('a@b.c', true), 'POST', '/api/auth/send-code', '{"email":"a@b.c","is_reset":true}'],
    [
      'register without e-mail',
      () =>
        api.registerAccount({
          mk_encrypted_by_password: 'M',
          user_id: 'u',
          password: 'p',
          kem_public_key: 'K',
          dsa_public_key: 'D',
          asym_priv_encrypted: 'A',
          password_box_salt: 'S',
        }),
      'POST',
      '/api/auth/register',
      '{"user_id":"u","password":"p","kem_public_key":"K","dsa_public_key":"D","asym_priv_encrypted":"A","password_box_salt":"S","mk_encrypted_by_password":"M"}',
    ],
    [
      'register with e-mail',
      () =>
        api.registerAccount({
          user_id: 'u', password: 'p', kem_public_key: 'K', dsa_public_key: 'D', asym_priv_encrypted: 'A',
          password_box_salt: 'S', mk_encrypted_by_password: 'M', code: '123456', email: 'a@b.c',
        }),
      'POST',
      '/api/auth/register',
      '{"user_id":"u","password":"p","kem_public_key":"K","dsa_public_key":"D","asym_priv_encrypted":"A","password_box_salt":"S","mk_encrypted_by_password":"M","email":"a@b.c","code":"123456"}',
    ],
    ['login', () => api.loginAccount({ is_new_device: true, password: 'p', user_id: 'u' }), 'POST', '/api/auth/login', '{"user_id":"u","password":"p","is_new_device":true}'],
    ['auto login', () => api.loginAccount({ user_id: 'u', password: 'p' }), 'POST', '/api/auth/login', '{"user_id":"u","password":"p"}'],
    ['key backup', () => api.fetchKeyBackup('new'), 'GET', '/api/auth/me/key-backup', null],
    ['new-device code', () => api.requestNewDeviceCode('ch'), 'POST', '/api/auth/me/send-login-verify-code', null],
    ['verify new device', () => api.verifyNewDeviceCode('ch', '123456'), 'POST', '/api/auth/me/verify-login-code', '{"code":"123456"}'],
    [
      'reset password',
      () =>
        api.resetPassword({
          asym_priv_encrypted: 'A', mk_encrypted_by_password: 'M', password_box_salt: 'S', new_dsa_public_key: 'D',
          new_kem_public_key: 'K', new_password: 'n', code: 'c', email: 'e', user_id: 'u',
        }),
      'POST',
      '/api/auth/reset-password',
      '{"user_id":"u","email":"e","code":"c","new_password":"n","new_kem_public_key":"K","new_dsa_public_key":"D","password_box_salt":"S","mk_encrypted_by_password":"M","asym_priv_encrypted":"A"}',
    ],
    ['account', () => api.fetchAccount(), 'GET', '/api/auth/me', null],
    ['change-password code', () => api.requestChangePasswordCode(), 'POST', '/api/auth/send-code-change-password', null],
    ['change password', () => api.changePassword('123456', 'pw'), 'POST', '/api/auth/change-password', '{"code":"123456","new_password":"pw"}'],
    ['bind code', () => api.requestBindEmailCode('A@b.c'), 'POST', '/api/auth/me/send-bind-email-code', '{"email":"A@b.c"}'],
    ['bind confirm', () => api.confirmEmailBinding('A@b.c', '123456'), 'POST', '/api/auth/me/confirm-bind-email', '{"email":"A@b.c","code":"123456"}'],
    ['public keys, id encoded', () => api.fetchPublicKeys("张 三/x?'"), 'GET', "/keys/%E5%BC%A0%20%E4%B8%89%2Fx%3F'", null],
    ['upload keys', () => api.uploadPublicKeys({ dsa_public_key: 'D', kem_public_key: 'K', user_id: 'u' }), 'POST', '/keys/upload', '{"user_id":"u","kem_public_key":"K","dsa_public_key":"D"}'],
    ['sent list', () => api.fetchSentPage(2), 'GET', '/files/sent?page=2&size=10', null],
    ['inbox list', () => api.fetchInboxPage('a b', 1), 'GET', '/files/list/a%20b?page=1&size=10', null],
    ['transfer meta', () => api.fetchTransferMeta('f/1'), 'GET', '/api/transfer/download/f%2F1/meta', null],
  ]

  it.each(rows)('%s', async (_name, call, method, path, body) => {
    await call()
    const { url, init, headers } = lastCall()
    expect(url).toBe(BASE + path)
    expect(init.method).toBe(method)
    expect(init.body ?? null).toBe(body)
    expect(headers.get('Content-Type')).toBe(body === null ? null : 'application/json')
  })

  it.each([
    ['key backup', () => api.fetchKeyBackup('new-token'), 'Bearer new-token'],
    ['new-device code', () => api.requestNewDeviceCode('challenge'), 'Bearer challenge'],
    ['verify new device', () => api.verifyNewDeviceCode('challenge', '1'), 'Bearer challenge'],
  ])('%s sends its own token', async (_name, call, expected) => {
    await call()
    expect(lastCall().headers.get('Authorization')).toBe(expected)
  })

  it('registration and login are timed, the other calls are not', async () => {
    await api.loginAccount({ user_id: 'u', password: 'p' })
    expect(lastCall().init.signal).toBeInstanceOf(AbortSignal)
    await api.fetchAccount()
    expect(lastCall().init.signal).toBeUndefined()
  })
})

describe('transfer forms', () => {
  it('chunk upload: one multipart body with the fields in order, the file part named after the file', async () => {
    const upload = api.buildChunkUpload('fid', 3, [new Uint8Array([1, 2]), new Uint8Array([3])], 'report "q"\n.pdf')
    expect(upload.contentType).toMatch(/^multipart\/form-data; boundary=-+TessavaneChunk[0-9a-f]{32}$/)
    // Read back as a server reads it.
    const form = await new Response(upload.body, { headers: { 'Content-Type': upload.contentType } }).formData()
    expect([...form.keys()]).toEqual(['file_id', 'chunk_index', 'file'])
    expect([form.get('file_id'), form.get('chunk_index')]).toEqual(['fid', '3'])
    const file = form.get('file') as File
    expect(file.name).toBe('report %22q%22%0A.pdf.part.3')
    expect(file.type).toBe('application/octet-stream')
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]))
    const text = new TextDecoder().decode(upload.body)
    expect(text).toContain('Content-Disposition: form-data; name="file"; filename="report %22q%22%0A.pdf.part.3"\r\n')
    await api.uploadChunk(upload)
    expect(lastCall().url).toBe(`${BASE}/files/upload_chunk`)
    expect(lastCall().init.body).toBe(upload.body)
    expect(new Headers(lastCall().init.headers).get('Content-Type')).toBe(upload.contentType)
  })

  it('finalize form: fields in order, the ciphertext twice', async () => {
    const form = api.buildFinalizeForm({
      fileId: 'fid', senderId: 'alice', receiverId: 'bob', totalChunks: 2, kemCiphertextB64: 'CT==', fileName: 'a.txt', fileSize: 5_242_881,
    })
    expect([...form.entries()]).toEqual([
      ['file_id', 'fid'], ['sender_id', 'alice'], ['receiver_id', 'bob'], ['total_chunks', '2'],
      ['global_signature', 'CT=='], ['kem_ciphertext', 'CT=='], ['file_name', 'a.txt'], ['file_size', '5242881'],
    ])
    await api.finalizeTransfer(form)
    expect(lastCall().url).toBe(`${BASE}/files/finalize`)
  })
})

describe('list answers and the native download', () => {
  it.each([
    ['full page', '{"items":[{"file_id":"f"}],"total":7}', { items: [{ file_id: 'f' }], total: 7 }],
    ['missing members', '{}', { items: [], total: 0 }],
    ['not JSON', '<html>', { items: [], total: 0 }],
  ])('%s', async (_name, body, expected) => {
    expect(await api.readListPage(new Response(body))).toEqual(expected)
  })

  it('chunk URL keeps the file id as it is; bearer value follows the stored token', () => {
    expect(api.chunkDownloadUrl('f 1', 4)).toBe(`${BASE}/files/download/f 1/chunk/4`)
    expect(api.bearerHeaderValue()).toBe('')
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    expect(api.bearerHeaderValue()).toBe('Bearer tok')
  })
})
