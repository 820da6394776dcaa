/**
 * Every transfer-server endpoint the front end uses, one named call each, so that flows never spell paths.
 * Calls return the raw Response (status unchecked); each flow applies its own error rule (ensureOk with
 * its label, or its own `detail` fallback). Ids inside paths are URI-component encoded.
 *
 * Paths: `paths.*` give the endpoint path, `endpointUrl(path)` the full URL.
 * Calls (row order of the server API):
 *   requestEmailCode(email, isReset?)            POST /api/auth/send-code
 *   registerAccount(body)                         POST /api/auth/register            (10 s time-out)
 *   loginAccount(body)                            POST /api/auth/login               (10 s time-out)
 *   fetchKeyBackup(token)                         GET  /api/auth/me/key-backup
 *   requestNewDeviceCode(challengeToken)          POST /api/auth/me/send-login-verify-code
 *   verifyNewDeviceCode(challengeToken, code)     POST /api/auth/me/verify-login-code
 *   resetPassword(body)                           POST /api/auth/reset-password
 *   fetchAccount()                                GET  /api/auth/me
 *   requestChangePasswordCode()                   POST /api/auth/send-code-change-password
 *   changePassword(code, newPassword)             POST /api/auth/change-password
 *   requestBindEmailCode(email)                   POST /api/auth/me/send-bind-email-code
 *   confirmEmailBinding(email, code)              POST /api/auth/me/confirm-bind-email
 *   fetchPublicKeys(userId)                       GET  /keys/{user_id}
 *   uploadPublicKeys(body)                        POST /keys/upload
 *   uploadChunk(upload) / buildChunkUpload(...)   POST /files/upload_chunk
 *   finalizeTransfer(form) / buildFinalizeForm()  POST /files/finalize
 *   fetchSentPage(page, size?)                    GET  /files/sent?page=&size=
 *   fetchInboxPage(userId, page, size?)           GET  /files/list/{user_id}?page=&size=
 *   fetchTransferMeta(fileId)                     GET  /api/transfer/download/{file_id}/meta
 *   chunkDownloadUrl(fileId, index), bearerHeaderValue()   (the chunk download is made natively)
 * Answer helpers: readListPage(response) for rows 17 and 18.
 */
import { apiBaseUrl, authFetch } from './client'
import { getStoredToken } from './local-session'

/** Items per page of both transfer lists. */
export const LIST_PAGE_SIZE = 10
/** Time-out of the two login calls and of registration. */
export const LOGIN_TIMEOUT_MS = 10_000

const enc = encodeURIComponent

export const paths = {
  sendCode: '/api/auth/send-code',
  register: '/api/auth/register',
  login: '/api/auth/login',
  keyBackup: '/api/auth/me/key-backup',
  sendLoginVerifyCode: '/api/auth/me/send-login-verify-code',
  verifyLoginCode: '/api/auth/me/verify-login-code',
  resetPassword: '/api/auth/reset-password',
  me: '/api/auth/me',
  sendChangePasswordCode: '/api/auth/send-code-change-password',
  changePassword: '/api/auth/change-password',
  sendBindEmailCode: '/api/auth/me/send-bind-email-code',
  confirmBindEmail: '/api/auth/me/confirm-bind-email',
  publicKeys: (userId: string) => `/keys/${enc(userId)}`,
  uploadKeys: '/keys/upload',
  uploadChunk: '/files/upload_chunk',
  finalize: '/files/finalize',
  sentList: (page: number, size: number) => `/files/sent?page=${page}&size=${size}`,
  inboxList: (userId: string, page: number, size: number) => `/files/list/${enc(userId)}?page=${page}&size=${size}`,
  transferMeta: (fileId: string) => `/api/transfer/download/${enc(fileId)}/meta`,
  // The native download inserts the file id as it is.
  downloadChunk: (fileId: string, index: number) => `/files/download/${fileId}/chunk/${index}`,
} as const

export function endpointUrl(path: string): string {
  return apiBaseUrl + path
}

function postJson(path: string, body: unknown, headers: Record<string, string> = {}, timeoutMs?: number) {
  return authFetch(
    endpointUrl(path),
    { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) },
    timeoutMs,
  )
}

function bearer(token: string): Record<string, string> {
  return { Authorization: `Bearer ${token}` }
}

// ---- account ----

export interface RegisterBody {
  user_id: string
  password: string
  kem_public_key: string
  dsa_public_key: string
  asym_priv_encrypted: string
  password_box_salt: string
  mk_encrypted_by_password: string
  email?: string
  code?: string
}

export interface LoginBody {
  user_id: string
  password: string
  is_new_device?: boolean
}

export interface ResetPasswordBody {
  user_id: string
  email: string
  code: string
  new_password: string
  new_kem_public_key: string
  new_dsa_public_key: string
  password_box_salt: string
  mk_encrypted_by_password: string
  asym_priv_encrypted: string
}

export interface KeyBackup {
  password_box_salt: string
  mk_encrypted_by_password: string
  asym_priv_encrypted: string
}

/** E-mail code for registration, or (isReset) for a password reset. The caller trims and lower-cases. */
export function requestEmailCode(email: string, isReset = false): Promise<Response> {
  return postJson(paths.sendCode, isReset ? { email, is_reset: true } : { email })
}

export function registerAccount(body: RegisterBody): Promise<Response> {
  const ordered: RegisterBody = {
    user_id: body.user_id,
    password: body.password,
    kem_public_key: body.kem_public_key,
    dsa_public_key: body.dsa_public_key,
    asym_priv_encrypted: body.asym_priv_encrypted,
    password_box_salt: body.password_box_salt,
    mk_encrypted_by_password: body.mk_encrypted_by_password,
  }
  if (body.email !== undefined) {
    ordered.email = body.email
    ordered.code = body.code ?? ''
  }
  return postJson(paths.register, ordered, {}, LOGIN_TIMEOUT_MS)
}

/** Answer: `token`, or `login_challenge_token` for a new device. */
export function loginAccount(body: LoginBody): Promise<Response> {
  const ordered: LoginBody = { user_id: body.user_id, password: body.password }
  if (body.is_new_device !== undefined) ordered.is_new_device = body.is_new_device
  return postJson(paths.login, ordered, {}, LOGIN_TIMEOUT_MS)
}

/** Answer: KeyBackup. Sends the token just received explicitly. */
export function fetchKeyBackup(token: string): Promise<Response> {
  return authFetch(endpointUrl(paths.keyBackup), { method: 'GET', headers: bearer(token) })
}

export function requestNewDeviceCode(challengeToken: string): Promise<Response> {
  return authFetch(endpointUrl(paths.sendLoginVerifyCode), { method: 'POST', headers: bearer(challengeToken) })
}

/** Answer: `token`. */
export function verifyNewDeviceCode(challengeToken: string, code: string): Promise<Response> {
  return postJson(paths.verifyLoginCode, { code }, bearer(challengeToken))
}

export function resetPassword(body: ResetPasswordBody): Promise<Response> {
  const ordered: ResetPasswordBody = {
    user_id: body.user_id,
    email: body.email,
    code: body.code,
    new_password: body.new_password,
    new_kem_public_key: body.new_kem_public_key,
    new_dsa_public_key: body.new_dsa_public_key,
    password_box_salt: body.password_box_salt,
    mk_encrypted_by_password: body.mk_encrypted_by_password,
    asym_priv_encrypted: body.asym_priv_encrypted,
  }
  return postJson(paths.resetPassword, ordered)
}

/** Answer: `email_masked`, `email`. */
export function fetchAccount(): Promise<Response> {
  return authFetch(endpointUrl(paths.me), { method: 'GET' })
}

export function requestChangePasswordCode(): Promise<Response> {
  return authFetch(endpointUrl(paths.sendChangePasswordCode), { method: 'POST' })
}

export function changePassword(code: string, newPassword: string): Promise<Response> {
  return postJson(paths.changePassword, { code, new_password: newPassword })
}

export function requestBindEmailCode(email: string): Promise<Response> {
  return postJson(paths.sendBindEmailCode, { email })
}

/** Answer: `email`, the bound address. */
export function confirmEmailBinding(email: string, code: string): Promise<Response> {
  return postJson(paths.confirmBindEmail, { email, code })
}

// ---- keys ----

/** Answer: `user_id`, `kem_public_key`, optional `dsa_public_key` (base64). 404: the user has no key. */
export function fetchPublicKeys(userId: string): Promise<Response> {
  return authFetch(endpointUrl(paths.publicKeys(userId)), { method: 'GET' })
}

export function uploadPublicKeys(body: { user_id: string; kem_public_key: string; dsa_public_key: string }): Promise<Response> {
  return postJson(paths.uploadKeys, { user_id: body.user_id, kem_public_key: body.kem_public_key, dsa_public_key: body.dsa_public_key })
}

// ---- transfers ----

/**
 * One chunk upload, as the server reads it: multipart form data with `file_id`, `chunk_index` and `file`
 * (the IV ‖ ciphertext ‖ tag bytes as a file part named after the file, application/octet-stream). It is
 * prepared as one byte array: the web view sends that faster than a FormData over a Blob, which it first
 * copies into its blob store and then reads back.
 */
export interface ChunkUpload {
  body: Uint8Array<ArrayBuffer>
  contentType: string
}

// Names in a part header escape line breaks and quotes, as browsers' own form encoding does.
const partHeaderName = (name: string) => name.replace(/\n/g, '%0A').replace(/\r/g, '%0D').replace(/"/g, '%22')

/** `encryptedChunk`: the chunk's bytes in order (IV, then ciphertext with tag), each copied once into the body. */
export function buildChunkUpload(
  fileId: string,
  chunkIndex: number,
  encryptedChunk: readonly Uint8Array[],
  fileName: string,
): ChunkUpload {
  const nonce = crypto.getRandomValues(new Uint8Array(16))
  const boundary = `----TessavaneChunk${Array.from(nonce, (b) => b.toString(16).padStart(2, '0')).join('')}`
  const field = (name: string, value: string) =>
    `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`
  const partName = partHeaderName(`${fileName}.part.${chunkIndex}`)
  const encoder = new TextEncoder()
  const head = encoder.encode(
    field('file_id', fileId) +
      field('chunk_index', String(chunkIndex)) +
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${partName}"\r\n` +
      'Content-Type: application/octet-stream\r\n\r\n',
  )
  const tail = encoder.encode(`\r\n--${boundary}--\r\n`)
  const size = encryptedChunk.reduce((sum, part) => sum + part.length, 0)
  const body = new Uint8Array(head.length + size + tail.length)
  body.set(head, 0)
  let offset = head.length
  for (const part of encryptedChunk) {
    body.set(part, offset)
    offset += part.length
  }
  body.set(tail, offset)
  return { body, contentType: `multipart/form-data; boundary=${boundary}` }
}

export interface FinalizeFields {
  fileId: string
  senderId: string
  receiverId: string
  totalChunks: number
  kemCiphertextB64: string
  fileName: string
  fileSize: number
}

/** The transfer record form; `global_signature` and `kem_ciphertext` carry the same base64 ciphertext. */
export function buildFinalizeForm(f: FinalizeFields): FormData {
  const form = new FormData()
  form.append('file_id', f.fileId)
  form.append('sender_id', f.senderId)
  form.append('receiver_id', f.receiverId)
  form.append('total_chunks', String(f.totalChunks))
  form.append('global_signature', f.kemCiphertextB64)
  form.append('kem_ciphertext', f.kemCiphertextB64)
  form.append('file_name', f.fileName)
  form.append('file_size', String(f.fileSize))
  return form
}

export function uploadChunk(upload: ChunkUpload, signal?: AbortSignal): Promise<Response> {
  return authFetch(endpointUrl(paths.uploadChunk), {
    method: 'POST',
    headers: { 'Content-Type': upload.contentType },
    body: upload.body,
    signal,
  })
}

export function finalizeTransfer(form: FormData, signal?: AbortSignal): Promise<Response> {
  return authFetch(endpointUrl(paths.finalize), { method: 'POST', body: form, signal })
}

export interface SentItem {
  file_id: string
  file_name: string
  receiver_id: string
  created_at: string
}

export interface InboxItem {
  file_id: string
  sender_id: string
  total_chunks: number
  created_at: string
  file_name?: string
  file_size?: number
  kem_ciphertext?: string
  global_signature?: string
}

export interface ListPage<T> {
  items: T[]
  total: number
}

/** Answer: ListPage<SentItem>. */
export function fetchSentPage(page: number, size = LIST_PAGE_SIZE): Promise<Response> {
  return authFetch(endpointUrl(paths.sentList(page, size)), { method: 'GET' })
}

/** Answer: ListPage<InboxItem>. */
export function fetchInboxPage(userId: string, page: number, size = LIST_PAGE_SIZE): Promise<Response> {
  return authFetch(endpointUrl(paths.inboxList(userId, page, size)), { method: 'GET' })
}

/** Reads a list answer: a body that is not JSON counts as empty, a missing array as [], a missing total as 0. */
export async function readListPage<T>(response: Response): Promise<ListPage<T>> {
  let body: unknown
  try {
    body = await response.json()
  } catch {
    body = {}
  }
  const obj = (body ?? {}) as { items?: unknown; total?: unknown }
  return {
    items: Array.isArray(obj.items) ? (obj.items as T[]) : [],
    total: typeof obj.total === 'number' ? obj.total : 0,
  }
}

/** Answer (each optional): `file_id`, `kem_ciphertext`, `total_chunks`. */
export function fetchTransferMeta(fileId: string): Promise<Response> {
  return authFetch(endpointUrl(paths.transferMeta(fileId)), { method: 'GET' })
}

/** URL of one encrypted chunk, as the native download builds it (for display and tests only). */
export function chunkDownloadUrl(fileId: string, index: number): string {
  return endpointUrl(paths.downloadChunk(fileId, index))
}

/** The "Authorization" value handed to the native download: "Bearer <token>", or "" without a token. */
export function bearerHeaderValue(): string {
  const token = getStoredToken()
  return token ? `Bearer ${token}` : ''
}
