// Bare uploads from inside the window: chunk-sized bodies POSTed to /files/upload_chunk with the
// page's own token, three in flight as the sending view keeps them, with no encryption and no screen
// updates. The ceiling of the web view's request path, per body form:
//   formdata-file:  FormData whose `file` part is a File made over the bytes (the form the page used to send)
//   formdata-blob:  FormData whose `file` part is a Blob over the bytes, named in append()
//   multipart-bytes: one prepared multipart/form-data byte array with its boundary header
// Every form carries the same fields in the same order, as the server reads them.
export const BODY_FORMS = ['formdata-file', 'formdata-blob', 'multipart-bytes']

// Page-script source of multipartBody(fileId, index, parts): one chunk upload as a prepared multipart
// byte array, the fields in the order the server reads them, with its Content-Type.
export const MULTIPART_BODY_SCRIPT = `
function multipartBody(fileId, index, parts) {
  const enc = new TextEncoder()
  const boundary = '----bench' + crypto.randomUUID()
  const head = enc.encode(
    '--' + boundary + '\\r\\nContent-Disposition: form-data; name="file_id"\\r\\n\\r\\n' + fileId + '\\r\\n' +
    '--' + boundary + '\\r\\nContent-Disposition: form-data; name="chunk_index"\\r\\n\\r\\n' + index + '\\r\\n' +
    '--' + boundary + '\\r\\nContent-Disposition: form-data; name="file"; filename="bench.bin.part.' + index + '"\\r\\n' +
    'Content-Type: application/octet-stream\\r\\n\\r\\n')
  const tail = enc.encode('\\r\\n--' + boundary + '--\\r\\n')
  const body = new Uint8Array(head.length + parts.reduce((sum, part) => sum + part.length, 0) + tail.length)
  let offset = 0
  for (const part of [head, ...parts, tail]) {
    body.set(part, offset)
    offset += part.length
  }
  return { body, contentType: 'multipart/form-data; boundary=' + boundary }
}
`

// Runs in the page: resolves with { MBps, seconds, bytes } for `chunks` bodies of `chunkBytes`.
const PAGE_SCRIPT = MULTIPART_BODY_SCRIPT + `
const [form, chunks, chunkBytes, baseUrl, done] = arguments
;(async () => {
  const token = localStorage.getItem('tessavane_auth_token') ?? ''
  const fileId = crypto.randomUUID()
  const payload = new Uint8Array(chunkBytes)
  for (let i = 0; i < payload.length; i += 65536) crypto.getRandomValues(payload.subarray(i, i + 65536))
  function multipart(index) {
    const { body, contentType } = multipartBody(fileId, index, [payload])
    return { body, headers: { 'Content-Type': contentType } }
  }
  function request(index) {
    if (form === 'multipart-bytes') return multipart(index)
    const body = new FormData()
    body.append('file_id', fileId)
    body.append('chunk_index', String(index))
    const name = 'bench.bin.part.' + index
    if (form === 'formdata-file') body.append('file', new File([payload], name), name)
    else body.append('file', new Blob([payload]), name)
    return { body, headers: {} }
  }
  async function send(index) {
    const { body, headers } = request(index)
    const response = await fetch(baseUrl + '/files/upload_chunk', {
      method: 'POST',
      headers: { ...headers, Authorization: 'Bearer ' + token },
      body,
    })
    if (!response.ok) throw new Error('upload ' + response.status + ' token ' + token.length + ' ' + (await response.text()))
  }
  const started = performance.now()
  let next = 0
  const lane = async () => {
    while (next < chunks) await send(next++)
  }
  await Promise.all([lane(), lane(), lane()])
  const seconds = (performance.now() - started) / 1000
  return { seconds: +seconds.toFixed(2), MBps: +((chunks * chunkBytes) / 1e6 / seconds).toFixed(1) }
})().then(done, (e) => done({ error: String(e) }))
`

export async function bareUploadRate(driver, { form, chunks, chunkBytes, baseUrl }) {
  const result = await driver.executeAsyncScript(PAGE_SCRIPT, form, chunks, chunkBytes, baseUrl)
  if (result.error) throw new Error(`bare upload (${form}): ${result.error}`)
  return result
}
