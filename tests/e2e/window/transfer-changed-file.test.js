// A file changed on disk while the window sends it: chunks read after the change must not go out as
// if they were the file. The pass-through on the built-in port holds the first three chunk uploads, so
// the rest are read only after the file is cut short. Each case ends in the failure text and no
// transfer record reaches the server: cut short, cut short with its modification time set back (the
// web view compares it only to the second and would hand out a zero-padded slice), each once in a
// fresh sending card and once right after a send of the same file that switching the receiver aborted.
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { stat, truncate, utimes, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { By } from 'selenium-webdriver'

import { makeProfile, openApp, startDisplay, startServer, waitFor } from '../lib/harness.js'
import { startChunkGate } from '../lib/chunk-gate.js'
import { CHUNK_SIZE, confirmReceiver, lookUpReceiver, openSender, registerThroughUi } from '../lib/transfer.js'
import { click, waitForText } from '../lib/accounts.js'

const PASSWORD = 'Transfer test 7!'
const FILE_CHANGED = '文件在发送过程中被修改或无法读取，请重新选择文件'

describe('a file changed while it is sent', { timeout: 600000 }, () => {
  let display
  let server
  let gate
  let senderProfile
  let receiverProfile
  const alice = `alice-${process.pid}`
  const bob = `bob-${process.pid}`

  before(async () => {
    display = await startDisplay()
    server = await startServer()
    gate = await startChunkGate(server)
    senderProfile = await makeProfile()
    receiverProfile = await makeProfile()
  })
  after(async () => {
    await gate?.stop()
    await server?.stop()
    await senderProfile?.remove()
    await receiverProfile?.remove()
    await display?.stop()
  })

  const records = () => server.output.stderr.split('\n').filter((line) => line.includes(' POST /files/finalize ')).length

  // Picks the file and starts sending it; resolves once its first three chunk uploads are held.
  async function startHeldSend(driver, filePath) {
    gate.hold()
    await (await driver.findElement(By.css('[data-testid="upload-file-input"]'))).sendKeys(filePath)
    await click(driver, '[data-testid="upload-button"]')
    await waitFor(() => gate.heldCount === 3, { timeoutMs: 60000, what: 'three chunk uploads at the gate' })
  }

  it('fails with the file-changed text and sends no record', async () => {
    const app = await openApp({ display, profile: receiverProfile })
    try {
      await registerThroughUi(app.driver, bob, PASSWORD)
    } finally {
      await app.close()
    }

    const { driver, close } = await openApp({ display, profile: senderProfile })
    try {
      await registerThroughUi(driver, alice, PASSWORD)
      await openSender(driver)
      await lookUpReceiver(driver, bob)
      await confirmReceiver(driver)

      for (const abortedFirst of [false, true]) {
        for (const timeSetBack of [false, true]) {
          const name = `${abortedFirst ? 'after an aborted send, ' : ''}cut short${timeSetBack ? ', its time set back' : ''}`
          const file = path.join(senderProfile.home, `changing-${abortedFirst}-${timeSetBack}.bin`)
          await writeFile(file, randomBytes(5 * CHUNK_SIZE))
          const { atime, mtime } = await stat(file)

          if (abortedFirst) {
            await startHeldSend(driver, file)
            await click(driver, '[data-testid="switch-receiver"]')
            gate.release()
            await lookUpReceiver(driver, bob)
            await confirmReceiver(driver)
          }

          const before = records()
          await startHeldSend(driver, file)
          // Chunk 3 now holds a part of its bytes, chunk 4 none.
          await truncate(file, 3 * CHUNK_SIZE + 1000)
          if (timeSetBack) await utimes(file, atime, mtime)
          gate.release()
          const status = await waitForText(driver, '[data-testid="upload-status"]', /^(✅ 传输完成！|🚨 失败: .*)$/s, 120000)
          assert.equal(status, `🚨 失败: ${FILE_CHANGED}`, name)
          // The button is back at once: the same file could be sent again.
          assert.ok(await (await driver.findElement(By.css('[data-testid="upload-button"]'))).isEnabled(), name)
          assert.equal(records(), before, `${name}: no transfer record`)
        }
      }
    } finally {
      await close()
    }
  })
})
