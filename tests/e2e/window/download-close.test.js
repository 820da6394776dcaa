// Closing the window while a download runs: the program ends at once instead of finishing the
// download for nobody, and a whole-file download leaves nothing at the chosen path.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { readdir } from 'node:fs/promises'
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
import { CHUNK_PLAIN, sealTransfer, startChunkServer } from '../lib/stalled-chunks.js'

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
