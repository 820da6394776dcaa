// Sending and receiving in the real window against the real stand-in server: user A looks up user B,
// compares the fingerprint with the one B's own screen shows, sends files of several sizes through
// the file input; B decrypts each through the native save dialog and the saved files equal the
// originals byte for byte. Also: an older sender's key (decrypts on the retry), a chunk changed on the
// server (fails, no file at the chosen path), a cancelled save dialog (no chunk request), and a server
// that swaps the receiver's public key (the key check shows instead of a fingerprint).
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { readdir, readFile, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { By } from 'selenium-webdriver'

import { makeProfile, openApp, startDisplay } from '../lib/harness.js'
import {
  CHUNK_SIZE,
  apiLogin,
  chunkRequests,
  confirmReceiver,
  consoleText,
  decryptThroughDialog,
  loginThroughUi,
  lookUpReceiver,
  openSender,
  ownFingerprint,
  refreshInbox,
  registerThroughUi,
  sealAndStore,
  sendFile,
  startTransferServer,
  swapPublicKeyOnServer,
} from '../lib/transfer.js'
import { clickText, textOf, waitForPath, waitForText } from '../lib/accounts.js'

const PASSWORD = 'Transfer test 7!'
const KEY_MISMATCH = '服务器返回的公钥与本机私钥不匹配，可能已被替换，已拒绝使用该密钥'

describe('sending and receiving', { timeout: 600000 }, () => {
  let display
  let server
  let senderProfile
  let receiverProfile
  const alice = `alice-${process.pid}`
  const bob = `bob-${process.pid}`

  before(async () => {
    display = await startDisplay()
    server = await startTransferServer()
    senderProfile = await makeProfile()
    receiverProfile = await makeProfile()
  })
  after(async () => {
    await server?.stop()
    await senderProfile?.remove()
    await receiverProfile?.remove()
    await display?.stop()
  })

  async function withApp(profile, body) {
    const app = await openApp({ display, profile })
    try {
      return await body(app.driver)
    } finally {
      await app.close()
    }
  }

  it('carries files from A to B end to end; older key, tampering, a cancel and a swapped key', async () => {
    // B registers and reads out the fingerprint of B's own key.
    const receiverFingerprint = await withApp(receiverProfile, async (driver) => {
      await registerThroughUi(driver, bob, PASSWORD)
      return ownFingerprint(driver)
    })

    // A registers, finds B with the same fingerprint, and sends.
    const sizes = { one: 1, exact: CHUNK_SIZE, over: CHUNK_SIZE + 1, multi: 3 * CHUNK_SIZE + 12345 }
    const originals = {}
    const sent = {}
    await withApp(senderProfile, async (driver) => {
      await registerThroughUi(driver, alice, PASSWORD)
      await openSender(driver)
      assert.equal(await lookUpReceiver(driver, bob), receiverFingerprint)
      await confirmReceiver(driver)

      const empty = path.join(senderProfile.home, 'empty.bin')
      await writeFile(empty, '')
      assert.deepEqual(await sendFile(driver, empty), { status: '🚨 失败: 文件为空，无法上传', fileId: null })

      for (const [name, size] of Object.entries(sizes)) {
        originals[name] = randomBytes(size)
        const file = path.join(senderProfile.home, `${name}.dat`)
        await writeFile(file, originals[name])
        const { status, fileId } = await sendFile(driver, file)
        assert.equal(status, '✅ 传输完成！', `sending ${name}`)
        sent[name] = fileId
      }
    })

    // Two transfers the window cannot make: an older sender's key, and a chunk changed on the server.
    const token = await apiLogin(server, alice, PASSWORD)
    originals.legacy = randomBytes(CHUNK_SIZE + 4321)
    sent.legacy = await sealAndStore(server, { token, senderId: alice, receiverId: bob, plain: originals.legacy, fileName: 'old.bin', legacy: true })
    const tampered = randomBytes(2 * CHUNK_SIZE)
    sent.tampered = await sealAndStore(server, { token, senderId: alice, receiverId: bob, plain: tampered, fileName: 'bad.bin', tamperChunk: 1 })

    await withApp(receiverProfile, async (driver) => {
      await loginThroughUi(driver, bob, PASSWORD)
      assert.equal(await ownFingerprint(driver), receiverFingerprint)
      await refreshInbox(driver, Object.values(sent))
      const saveDir = path.join(receiverProfile.home, 'Downloads')

      for (const name of [...Object.keys(sizes), 'legacy']) {
        const target = path.join(saveDir, `${name}-received.dat`)
        const outcome = await decryptThroughDialog(driver, display, sent[name], target)
        assert.deepEqual(outcome, { status: `✅ 解密成功！已保存到：${target}`, progress: '进度: 100%' }, `receiving ${name}`)
        assert.ok((await readFile(target)).equals(originals[name]), `${name}: the saved file equals the original`)
      }
      assert.match(await consoleText(driver), /\[对称引擎\] 使用兼容模式（旧版直接密钥）重试\.\.\./)

      const refused = path.join(saveDir, 'tampered-received.dat')
      const failed = await decryptThroughDialog(driver, display, sent.tampered, refused)
      assert.match(failed.status, /^🚨 拦截威胁: 块 \d+ 解密失败/)
      const left = await readdir(saveDir)
      assert.ok(!left.some((n) => n.includes('tampered-received')), `no file at the chosen path: ${left.join(', ')}`)

      const before = chunkRequests(server, sent.multi).length
      const cancelled = await decryptThroughDialog(driver, display, sent.multi, null)
      assert.equal(cancelled.status, '已取消保存')
      assert.equal(chunkRequests(server, sent.multi).length, before)

      // A server that swaps B's public key: B's screen shows the key check instead of a fingerprint
      // and offers nothing to decrypt.
      await swapPublicKeyOnServer(server, { userId: bob })
      await clickText(driver, 'nav a', '🚀 发送舱')
      await waitForPath(driver, '/sender')
      await clickText(driver, 'nav a', '📡 接收舱')
      await waitForPath(driver, '/receiver')
      await waitForText(driver, '[data-testid="key-check-error"]', `🚨 ${KEY_MISMATCH}`)
      assert.equal(await textOf(driver, '[data-testid="own-fingerprint"]'), '')
      assert.equal((await driver.findElements(By.css('[data-testid="inbox-item"]'))).length, 0)
    })
  })
})
