// Helpers of the sending and receiving window tests: the stand-in server on the front end's built-in
// port (the page and the native download both use that base URL), accounts made through the real
// screens, the receiver lookup, uploads picked through the file input, decryption through the native
// save dialog, and transfers sealed from Node for the cases the window cannot make (an older sender's
// key, a chunk changed on the server).
import { randomUUID, webcrypto } from 'node:crypto'
import { execFile } from 'node:child_process'
import path from 'node:path'
import { promisify } from 'node:util'
import { pathToFileURL } from 'node:url'

import { By } from 'selenium-webdriver'

import { answerFileDialog, repoRoot, startServerOnBuiltInPort, waitFor } from './harness.js'
import { click, clickText, fill, registerWithoutEmail, type, waitForPath, waitForText } from './accounts.js'

const execFileAsync = promisify(execFile)

export const CHUNK_SIZE = 5_242_880
const subtle = webcrypto.subtle

// The server on the front end's built-in port, with its request log kept.
export const startTransferServer = (options) => startServerOnBuiltInPort(options)

// Lines of the server's request log that fetched a chunk of this file.
export function chunkRequests(server, fileId) {
  return server.output.stderr.split('\n').filter((line) => line.includes(` GET /files/download/${fileId}/chunk/`))
}

// ---- accounts through the screens ----

export async function registerThroughUi(driver, userId, password) {
  await waitForPath(driver, '/')
  await registerWithoutEmail(driver, { userId, password })
}

export async function loginThroughUi(driver, userId, password) {
  await waitForPath(driver, '/')
  await clickText(driver, 'a', '🔐 登录')
  await waitForPath(driver, '/login')
  await fill(driver, { 'input[name=user_id]': userId, 'input[name=password]': password })
  await click(driver, 'button.auth-submit')
  await waitForPath(driver, '/receiver', 60000)
}

export async function ownFingerprint(driver) {
  return waitForText(driver, '[data-testid="own-fingerprint"]', /^([0-9A-F]{2}:){15}[0-9A-F]{2}$/)
}

// ---- sending ----

export async function openSender(driver) {
  await clickText(driver, 'nav a', '🚀 发送舱')
  await waitForPath(driver, '/sender')
}

// Looks the receiver up and returns the fingerprint that the confirmation card shows, unconfirmed.
export async function lookUpReceiver(driver, receiverId) {
  await type(driver, '[data-testid="receiver-input"]', receiverId)
  await click(driver, '[data-testid="lookup-button"]')
  return waitForText(driver, '[data-testid="target-fingerprint"]', /^([0-9A-F]{2}:){15}[0-9A-F]{2}$/)
}

export async function confirmReceiver(driver) {
  await click(driver, '[data-testid="confirm-button"]')
  await waitFor(async () => (await driver.findElements(By.css('[data-testid="upload-file-input"]'))).length > 0, {
    what: 'the transfer card',
  })
}

// Picks the file and sends it; resolves with the final status (and the tracking id on success).
export async function sendFile(driver, filePath, { timeoutMs = 120000 } = {}) {
  const input = await driver.findElement(By.css('[data-testid="upload-file-input"]'))
  await input.sendKeys(filePath)
  await click(driver, '[data-testid="upload-button"]')
  const status = await waitForText(driver, '[data-testid="upload-status"]', /^(✅ 传输完成！|🚨 失败: .*)$/s, timeoutMs)
  // The button comes back as soon as the upload has ended, failed or not.
  await waitFor(async () => (await driver.findElement(By.css('[data-testid="upload-button"]'))).isEnabled(), {
    timeoutMs,
    what: 'the upload button to come back',
  })
  const fileId = status.startsWith('✅') ? await waitForText(driver, '[data-testid="last-sent"] code', /^[0-9a-f-]{36}$/) : null
  return { status, fileId }
}

// ---- receiving ----

const itemCss = (fileId) => `[data-testid="inbox-item"][data-file-id="${fileId}"]`

export async function refreshInbox(driver, fileIds) {
  await click(driver, '[data-testid="inbox-refresh"]')
  await waitFor(
    async () => {
      for (const id of fileIds) if ((await driver.findElements(By.css(itemCss(id)))).length === 0) return false
      return true
    },
    { timeoutMs: 30000, what: `inbox items ${fileIds.join(', ')}` },
  )
}

const OUTCOME = /^(✅ 解密成功！已保存到：.*|🚨 拦截威胁: .*|已取消保存)$/s

// Presses decrypt on the item and answers the save dialog (null cancels). Resolves with the final
// status and the highest progress text seen, once the decrypt buttons are back.
export async function decryptThroughDialog(driver, display, fileId, savePath, { timeoutMs = 120000 } = {}) {
  await click(driver, `${itemCss(fileId)} [data-testid="decrypt-button"]`)
  await answerFileDialog(display, { filePath: savePath })
  let progress = null
  const status = await waitFor(
    async () => {
      const shown = await driver.findElements(By.css(`${itemCss(fileId)} [data-testid="decrypt-progress"]`))
      if (shown.length) progress = (await shown[0].getText()).trim()
      const found = await driver.findElements(By.css(`${itemCss(fileId)} [data-testid="decrypt-status"]`))
      const text = found.length ? (await found[0].getText()).trim() : ''
      return OUTCOME.test(text) ? text : null
    },
    { timeoutMs, intervalMs: 50, what: `the decryption of ${fileId} to end` },
  )
  const finalProgress = await driver.findElements(By.css(`${itemCss(fileId)} [data-testid="decrypt-progress"]`))
  if (finalProgress.length) progress = (await finalProgress[0].getText()).trim()
  await waitFor(async () => (await driver.findElement(By.css(`${itemCss(fileId)} [data-testid="decrypt-button"]`))).isEnabled(), {
    what: 'the decrypt buttons to come back',
  })
  return { status, progress }
}

export async function consoleText(driver) {
  const found = await driver.findElements(By.css('[data-testid="crypto-console"]'))
  return found.length ? found[0].getText() : ''
}

// ---- transfers sealed from Node ----

let kemModule
async function mlKem768() {
  kemModule ??= await import(pathToFileURL(path.join(repoRoot, 'frontend/node_modules/@noble/post-quantum/ml-kem.js')).href)
  return kemModule.ml_kem768
}

async function api(server, pathName, init = {}) {
  const response = await fetch(server.url + pathName, init)
  const body = await response.json().catch(() => ({}))
  if (!response.ok) throw new Error(`${init.method ?? 'GET'} ${pathName}: ${response.status} ${JSON.stringify(body)}`)
  return body
}

export async function apiLogin(server, userId, password) {
  const body = await api(server, '/api/auth/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ user_id: userId, password }),
  })
  return body.token
}

async function perFileKey(sharedSecret, fileId, legacy) {
  const usage = ['encrypt']
  if (legacy) return subtle.importKey('raw', sharedSecret, 'AES-GCM', false, usage)
  const ikm = await subtle.importKey('raw', sharedSecret, 'HKDF', false, ['deriveBits'])
  const bits = await subtle.deriveBits(
    {
      name: 'HKDF',
      hash: 'SHA-256',
      salt: new TextEncoder().encode('Lorvanic-Mesh-Ember-Zeta2'),
      info: new TextEncoder().encode(`Tessavane-AES-GCM-v1:${fileId}`),
    },
    ikm,
    256,
  )
  return subtle.importKey('raw', bits, 'AES-GCM', false, usage)
}

// Seals `plain` for the receiver as a sender would and stores it on the server under the sender's
// token. `legacy`: the shared secret itself is the AES key (older senders), with the older chunk
// associated data. `tamperChunk`: that chunk has one ciphertext byte changed before it is stored.
export async function sealAndStore(server, { token, senderId, receiverId, plain, fileName, legacy = false, tamperChunk = null }) {
  const keys = await api(server, `/keys/${encodeURIComponent(receiverId)}`, { headers: { Authorization: `Bearer ${token}` } })
  const kem = await mlKem768()
  const { cipherText, sharedSecret } = kem.encapsulate(Buffer.from(keys.kem_public_key, 'base64'))
  const fileId = randomUUID()
  const key = await perFileKey(sharedSecret, fileId, legacy)
  const total = Math.ceil(plain.length / CHUNK_SIZE)
  for (let i = 0; i < total; i++) {
    const iv = webcrypto.getRandomValues(new Uint8Array(12))
    const aad = new TextEncoder().encode(legacy ? `${fileId}:chunk:${i}` : `${fileId}_${i}`)
    const sealed = new Uint8Array(
      await subtle.encrypt({ name: 'AES-GCM', iv, additionalData: aad }, key, plain.subarray(i * CHUNK_SIZE, (i + 1) * CHUNK_SIZE)),
    )
    if (i === tamperChunk) sealed[7] ^= 0x01
    const form = new FormData()
    form.append('file_id', fileId)
    form.append('chunk_index', String(i))
    form.append('file', new Blob([iv, sealed]), `${fileName}.part.${i}`)
    await api(server, '/files/upload_chunk', { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form })
  }
  const ciphertext = Buffer.from(cipherText).toString('base64')
  const record = new FormData()
  for (const [k, v] of Object.entries({
    file_id: fileId,
    sender_id: senderId,
    receiver_id: receiverId,
    total_chunks: String(total),
    global_signature: ciphertext,
    kem_ciphertext: ciphertext,
    file_name: fileName,
    file_size: String(plain.length),
  })) {
    record.append(k, v)
  }
  await api(server, '/files/finalize', { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: record })
  return fileId
}

// Puts a fresh ML-KEM public key on the server in place of the user's own, as a server that swaps
// keys would; the user's private key stays the old one. The server's own API never replaces
// registered keys, so this writes to its database, as a dishonest operator could.
export async function swapPublicKeyOnServer(server, { userId }) {
  const kem = await mlKem768()
  const { publicKey } = kem.keygen()
  const sql =
    `UPDATE users SET kem_public_key = X'${Buffer.from(publicKey).toString('hex')}' ` +
    `WHERE user_id = '${userId.replaceAll("'", "''")}';`
  await execFileAsync('sqlite3', ['-cmd', '.timeout 5000', path.join(server.dataDir, 'tessavane.db'), sql])
}
