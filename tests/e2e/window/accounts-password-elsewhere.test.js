// A password changed on one device does not lock out another device that already holds the account's
// vault: that device signs in with the new password through the key backup and the e-mailed code,
// rewrites its record under the new password, and still decrypts what it received before the change.
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { readFile } from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { makeProfile } from '../lib/harness.js'
import { changePasswordThroughModal, loginWithChallenge, registerWithEmail, vaultRecord } from '../lib/accounts.js'
import { accountWindowRig } from '../lib/account-window.js'
import { CHUNK_SIZE, apiLogin, decryptThroughDialog, refreshInbox, sealAndStore } from '../lib/transfer.js'

describe('a password changed on another device', { timeout: 480000 }, () => {
  const rig = accountWindowRig()
  let deviceB
  before(async () => {
    deviceB = await makeProfile()
  })
  after(async () => {
    await deviceB?.remove()
  })

  it('leaves the known device able to sign in and decrypt a file received before the change', async () => {
    const account = { userId: `dora-${process.pid}`, email: `dora${process.pid}@example.test`, password: 'Dora password 1' }
    const newPassword = 'Dora changed 2'

    const recordBefore = await rig.onDevice(async (driver) => {
      await registerWithEmail(driver, rig.server, account)
      return vaultRecord(driver, account.userId)
    }, deviceB)

    // A file for the account, sealed as a sender would, while the old password holds.
    const plain = randomBytes(CHUNK_SIZE + 777)
    const token = await apiLogin(rig.server, account.userId, account.password)
    const fileId = await sealAndStore(rig.server, {
      token,
      senderId: account.userId,
      receiverId: account.userId,
      plain,
      fileName: 'before-change.bin',
    })

    // Device A restores the keys through the code and changes the password.
    await rig.onDevice(async (driver) => {
      await loginWithChallenge(driver, rig.server, account)
      await changePasswordThroughModal(driver, rig, account, newPassword)
    })

    // Device B's record is still sealed under the old password.
    await rig.onDevice(async (driver) => {
      await loginWithChallenge(driver, rig.server, { ...account, password: newPassword })
      const recordAfter = await vaultRecord(driver, account.userId)
      assert.equal(recordAfter.format, 'v2')
      assert.notEqual(recordAfter.mk_encrypted_local, recordBefore.mk_encrypted_local)
      assert.equal(recordAfter.asym_priv_encrypted, recordBefore.asym_priv_encrypted)

      await refreshInbox(driver, [fileId])
      const target = path.join(deviceB.home, 'Downloads', 'before-change-received.bin')
      const outcome = await decryptThroughDialog(driver, rig.display, fileId, target)
      assert.equal(outcome.status, `✅ 解密成功！已保存到：${target}`)
      assert.ok((await readFile(target)).equals(plain), 'the saved file equals the original')
    }, deviceB)
  })
})
