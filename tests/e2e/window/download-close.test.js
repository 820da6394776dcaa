// Closing the window while a download runs: the program ends at once instead of finishing the
// download for nobody, and a whole-file download leaves nothing at the chosen path.
import assert from 'node:assert/strict'
import { randomBytes, randomUUID, webcrypto } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { readdir } from 'node:fs/promises'
import http from 'node:http'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import {
  closeWindow,
  invoke,
  makeProfile,
  openApp,
  processTree,
  startCall,
  startDisplay,
  waitFor,
  waitForWindow,
} from '../lib/harness.js'

const CHUNK_PLAIN = 64 * 1024

// Encrypted chunks as the transfer server keeps them: IV, then AES-GCM ciphertext and tag, the
// associated data "<fileId>_<index>".
async function sealTransfer(chunks) {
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
async function startChunkServer(transfer, stalledIndex) {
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

// Gone, or a zombie that its parent has not reaped yet.
function processEnded(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')
  } catch {
    return true
  }
}

describe('closing the window during a download', { timeout: 180000 }, () => {
  let display

  before(async () => {
    display = await startDisplay()
  })
  after(async () => {
    await display?.stop()
  })

  const cases = [
    {
      name: 'a whole-file download',
      async start(driver, transfer, server, output) {
        return startCall(driver, 'stream_decrypt_batch', {
          path: output,
          aesKey: transfer.rawKey,
          fileId: transfer.fileId,
          baseUrl: server.baseUrl,
          authHeader: '',
          totalChunks: transfer.sealed.length,
          expectedPlainSize: transfer.sealed.length * CHUNK_PLAIN,
        })
      },
      // The folder stays as it was: no file at the path, no temporary file beside it.
      leaves: [],
    },
    {
      name: 'a one-chunk fetch into a session',
      async start(driver, transfer, server, output) {
        const opened = await invoke(driver, 'stream_decrypt_open', { path: output, aesKey: transfer.rawKey, fileId: transfer.fileId })
        assert.equal(opened.ok, true, opened.error)
        return startCall(driver, 'stream_decrypt_fetch_and_flush', {
          chunkIndex: 0,
          url: `${server.baseUrl}/files/download/${transfer.fileId}/chunk/0`,
          authHeader: '',
        })
      },
      // The session's file was made by its open; the chunk never reached it.
      leaves: ['out.bin'],
    },
  ]

  for (const c of cases) {
    it(`ends the program without finishing ${c.name}`, async () => {
      const profile = await makeProfile()
      const transfer = await sealTransfer(3)
      const server = await startChunkServer(transfer, 0)
      const app = await openApp({ display, profile })
      try {
        const folder = path.join(profile.home, 'Downloads')
        const output = path.join(folder, 'out.bin')
        const program = processTree(app.driverService.pid).find((p) => p.name === 'tessavane-test')
        assert.ok(program, 'the test build runs under the driver')
        const id = await waitForWindow(display, '^Tessavane$')

        await c.start(app.driver, transfer, server, output)
        await waitFor(() => server.stalled.length > 0 || null, { what: 'chunk 0 to stall' })

        await closeWindow(display, id)
        // Chunk 0 never completes: a program that waited for it would still be running.
        await waitFor(() => processEnded(program.pid) || null, { timeoutMs: 10000, what: 'the program to end' })
        assert.equal(server.stalled.length, 1, 'no second attempt at the stalled chunk')
        assert.deepEqual(await readdir(folder), c.leaves)
      } finally {
        await app.close()
        await server.stop()
        await profile.remove()
      }
    })
  }
})
