// The sending steps run bare from inside the window, on the file picked in the sending view, with no
// screen update: what the web view itself allows an upload, stage by stage, to set the sending
// view's rate against. As the view runs them: three dedicated workers, one chunk job each at a time,
// each job
//   read:       the chunk's slice of the picked file read through its stream into one array, its length checked
//   read+seal:  then sealed with WebCrypto AES-256-GCM (a fresh IV, "<file id>_<index>" as associated data)
//   read+seal+post: then sent as the view sends it, one prepared multipart byte array per chunk
// The key is a throwaway one: only the rates count, and the posted chunks belong to no transfer.
import { MULTIPART_BODY_SCRIPT } from './window-fetch.mjs'

export const PIPELINE_STAGES = ['read', 'read+seal', 'read+seal+post']
const WORKERS = 3

// Worker source: takes { stage, file, chunkBytes, url, token, fileId, rawKey } and then chunk indexes,
// answering each with { index } or { error }.
const WORKER_SCRIPT = MULTIPART_BODY_SCRIPT + `
let setup
let key
onmessage = async ({ data }) => {
  if (data.setup) {
    setup = data.setup
    key = crypto.subtle.importKey('raw', setup.rawKey, 'AES-GCM', false, ['encrypt'])
    return
  }
  const { stage, file, chunkBytes, url, token, fileId } = setup
  const index = data.index
  try {
    const start = index * chunkBytes
    const plain = new Uint8Array(Math.min(start + chunkBytes, file.size) - start)
    const reader = file.slice(start, start + plain.length).stream().getReader()
    let filled = 0
    for (let part = await reader.read(); !part.done; part = await reader.read()) {
      if (filled + part.value.length > plain.length) throw new Error('chunk ' + index + ' longer than its slice')
      plain.set(part.value, filled)
      filled += part.value.length
    }
    if (filled !== plain.length) throw new Error('chunk ' + index + ' shorter than its slice')
    if (stage !== 'read') {
      const iv = crypto.getRandomValues(new Uint8Array(12))
      const additionalData = new TextEncoder().encode(fileId + '_' + index)
      const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, await key, plain))
      if (stage === 'read+seal+post') {
        const { body, contentType } = multipartBody(fileId, index, [iv, sealed])
        const response = await fetch(url, { method: 'POST', headers: { 'Content-Type': contentType, Authorization: 'Bearer ' + token }, body })
        if (!response.ok) throw new Error('upload ' + response.status + ' ' + (await response.text()))
      }
    }
    postMessage({ index })
  } catch (e) {
    postMessage({ error: String(e) })
  }
}
`

const PAGE_SCRIPT = `
const [stage, chunkBytes, baseUrl, workerScript, workerCount, done] = arguments
;(async () => {
  const file = document.querySelector('[data-testid="upload-file-input"]').files[0]
  if (!file) throw new Error('no file picked in the sending view')
  const setup = {
    stage,
    file,
    chunkBytes,
    url: baseUrl + '/files/upload_chunk',
    token: localStorage.getItem('tessavane_auth_token') ?? '',
    fileId: crypto.randomUUID(),
    rawKey: crypto.getRandomValues(new Uint8Array(32)),
  }
  const total = Math.ceil(file.size / chunkBytes)
  const source = URL.createObjectURL(new Blob([workerScript], { type: 'text/javascript' }))
  const workers = Array.from({ length: workerCount }, () => new Worker(source))
  let next = 0
  const started = performance.now()
  try {
    await Promise.all(
      workers.map((worker) => new Promise((resolve, reject) => {
        const sendNext = () => (next < total ? worker.postMessage({ index: next++ }) : resolve())
        worker.onmessage = ({ data }) => (data.error ? reject(new Error(data.error)) : sendNext())
        worker.onerror = (event) => reject(new Error(event.message))
        worker.postMessage({ setup })
        sendNext()
      })),
    )
  } finally {
    workers.forEach((worker) => worker.terminate())
    URL.revokeObjectURL(source)
  }
  const seconds = (performance.now() - started) / 1000
  return { seconds: +seconds.toFixed(2), MBps: +(file.size / 1e6 / seconds).toFixed(1) }
})().then(done, (e) => done({ error: String(e) }))
`

// The file must still be picked in the sending view's file input.
export async function barePipelineRate(driver, { stage, chunkBytes, baseUrl }) {
  const result = await driver.executeAsyncScript(PAGE_SCRIPT, stage, chunkBytes, baseUrl, WORKER_SCRIPT, WORKERS)
  if (result.error) throw new Error(`bare pipeline (${stage}): ${result.error}`)
  return result
}
