// A download that never ends: sealed chunks served from loopback, one of them stalled halfway, so a
// test can end the program while the download is under way.
import { randomBytes, randomUUID, webcrypto } from 'node:crypto'
import http from 'node:http'

export const CHUNK_PLAIN = 64 * 1024

// Encrypted chunks as the transfer server keeps them: IV, then AES-GCM ciphertext and tag, the
// associated data "<fileId>_<index>".
export async function sealTransfer(chunks) {
  const rawKey = randomBytes(32)
  const key = await webcrypto.subtle.importKey('raw', rawKey, 'AES-GCM', false, ['encrypt'])
  const fileId = randomUUID()
  const sealed = []
  for (let i = 0; i < chunks; i++) {
    const iv = randomBytes(12)
    const additionalData = new TextEncoder().encode(`${fileId}_${i}`)
    const body = new Uint8Array(await webcrypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, key, randomBytes(CHUNK_PLAIN)))
    sealed.push(Buffer.concat([iv, body]))
  }
  return { rawKey: [...rawKey], fileId, sealed }
}

// Serves the chunks; the one at `stalledIndex` sends its head and half its body, then nothing more.
export async function startChunkServer(transfer, stalledIndex) {
  const requested = new Set()
  const stalled = []
  const server = http.createServer((req, res) => {
    const match = /\/chunk\/(\d+)$/.exec(req.url)
    const index = match ? Number(match[1]) : -1
    const body = transfer.sealed[index]
    if (!body) return res.writeHead(404).end()
    requested.add(index)
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length })
    if (index !== stalledIndex) return res.end(body)
    res.write(body.subarray(0, body.length / 2))
    stalled.push(res)
  })
  server.listen(0, '127.0.0.1')
  await new Promise((resolve) => server.once('listening', resolve))
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}`,
    requested,
    stalled,
    async stop() {
      for (const res of stalled) res.destroy()
      server.closeAllConnections()
      await new Promise((resolve) => server.close(resolve))
    },
  }
}
