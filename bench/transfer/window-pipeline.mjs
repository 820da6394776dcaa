// The sending steps run bare from inside the window, on the file picked in the sending view, with no
// screen update: what the web view itself allows an upload, stage by stage, to set the sending
// view's rate against. Three chunk jobs in flight as the view keeps them, each
//   read:       the chunk's slice of the picked file read into an ArrayBuffer
//   read+seal:  then sealed with WebCrypto AES-256-GCM (a fresh IV, "<file id>_<index>" as associated data)
//   read+seal+post: then sent as the view sends it, one prepared multipart byte array per chunk
// The key is a throwaway one: only the rates count, and the posted chunks belong to no transfer.
import { MULTIPART_BODY_SCRIPT } from './window-fetch.mjs'

export const PIPELINE_STAGES = ['read', 'read+seal', 'read+seal+post']

const PAGE_SCRIPT = MULTIPART_BODY_SCRIPT + `
const [stage, chunkBytes, baseUrl, done] = arguments
;(async () => {
  const file = document.querySelector('[data-testid="upload-file-input"]').files[0]
  if (!file) throw new Error('no file picked in the sending view')
  const token = localStorage.getItem('tessavane_auth_token') ?? ''
  const total = Math.ceil(file.size / chunkBytes)
  const fileId = crypto.randomUUID()
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt'])
  const enc = new TextEncoder()
  async function job(index) {
    const start = index * chunkBytes
    const plain = await file.slice(start, Math.min(start + chunkBytes, file.size)).arrayBuffer()
    if (stage === 'read') return
    const iv = crypto.getRandomValues(new Uint8Array(12))
    const additionalData = enc.encode(fileId + '_' + index)
    const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, key, plain))
    if (stage === 'read+seal') return
    const { body, contentType } = multipartBody(fileId, index, [iv, sealed])
    const response = await fetch(baseUrl + '/files/upload_chunk', {
      method: 'POST',
      headers: { 'Content-Type': contentType, Authorization: 'Bearer ' + token },
      body,
    })
    if (!response.ok) throw new Error('upload ' + response.status + ' ' + (await response.text()))
  }
  const started = performance.now()
  let next = 0
  const lane = async () => {
    while (next < total) await job(next++)
  }
  await Promise.all([lane(), lane(), lane()])
  const seconds = (performance.now() - started) / 1000
  return { seconds: +seconds.toFixed(2), MBps: +(file.size / 1e6 / seconds).toFixed(1) }
})().then(done, (e) => done({ error: String(e) }))
`

// The file must still be picked in the sending view's file input.
export async function barePipelineRate(driver, { stage, chunkBytes, baseUrl }) {
  const result = await driver.executeAsyncScript(PAGE_SCRIPT, stage, chunkBytes, baseUrl)
  if (result.error) throw new Error(`bare pipeline (${stage}): ${result.error}`)
  return result
}
