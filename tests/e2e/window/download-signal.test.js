// A stop signal while a download runs (a logout, `kill`, Ctrl-C in a terminal): the program ends as
// when its window is closed, with exit status 0, and the download leaves nothing in the folder, no
// staged file with the chunks written so far.
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { readdir, readFile, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { makeProfile, openApp, processTree, startCall, startDisplay, testBinary, waitFor } from '../lib/harness.js'
import { CHUNK_PLAIN, sealTransfer, startChunkServer } from '../lib/stalled-chunks.js'

// The driver starts the program and reaps it; a wrapper in between keeps its exit status.
async function statusKeepingWrapper(folder) {
  const wrapper = path.join(folder, 'tessavane-test-wrapper')
  const statusFile = path.join(folder, 'exit-status')
  await writeFile(wrapper, `#!/bin/sh\n"${testBinary}" "$@"\necho $? > "${statusFile}"\n`, { mode: 0o755 })
  return { wrapper, statusFile }
}

describe('a stop signal during a download', { timeout: 180000 }, () => {
  let display

  before(async () => {
    display = await startDisplay()
  })
  after(async () => {
    await display?.stop()
  })

  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    it(`${signal} ends the program with status 0 and leaves no file`, async () => {
      const profile = await makeProfile()
      const transfer = await sealTransfer(3)
      const server = await startChunkServer(transfer, 1)
      const { wrapper, statusFile } = await statusKeepingWrapper(profile.home)
      const app = await openApp({ display, profile, binary: wrapper })
      try {
        const folder = path.join(profile.home, 'Downloads')
        const program = processTree(app.driverService.pid).find((p) => p.name === 'tessavane-test')
        assert.ok(program, 'the test build runs under the driver')

        await startCall(app.driver, 'stream_decrypt_batch', {
          path: path.join(folder, 'out.bin'),
          aesKey: transfer.rawKey,
          fileId: transfer.fileId,
          baseUrl: server.baseUrl,
          authHeader: '',
          totalChunks: transfer.sealed.length,
          expectedPlainSize: transfer.sealed.length * CHUNK_PLAIN,
        })
        // Chunk 1 never completes: the download is under way until the signal ends it.
        await waitFor(() => server.stalled.length > 0 || null, { what: 'chunk 1 to stall' })

        process.kill(program.pid, signal)
        await waitFor(() => existsSync(statusFile) || null, { timeoutMs: 10000, what: 'the program to end' })
        assert.deepEqual(await readdir(folder), [])
        assert.equal((await readFile(statusFile, 'utf8')).trim(), '0', 'exit status')
      } finally {
        await app.close()
        await server.stop()
        await profile.remove()
      }
    })
  }
})
