// The account flows that run through e-mail codes, in the real window against the real stand-in server,
// with every code read from the server's outbox: registration with an address, the new-device challenge,
// password reset, password change followed by a restore on a new device, and binding an address.
import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import {
  changePasswordThroughModal,
  click,
  clickText,
  fill,
  loginWithChallenge as loginWithChallengeOn,
  mailCount,
  modalClosed,
  readCode,
  registerWithEmail as registerWithEmailOn,
  registerWithoutEmail,
  signInStorage,
  signOut,
  startLogin,
  textOf,
  type,
  vaultRecord,
  waitForPath,
  waitForText,
} from '../lib/accounts.js'
import { accountWindowRig } from '../lib/account-window.js'

let serial = 0
const uniqueId = (name) => `${name}-${process.pid}-${++serial}`

describe('account flows with e-mail codes', { timeout: 420000 }, () => {
  const rig = accountWindowRig()
  const { onDevice } = rig
  const registerWithEmail = (driver, account) => registerWithEmailOn(driver, rig.server, account)
  const loginWithChallenge = (driver, account) => loginWithChallengeOn(driver, rig.server, account)

  it('registers with an e-mail code, then restores the keys on a new device through the e-mailed challenge', async () => {
    const account = { userId: uniqueId('erin'), email: `erin${serial}@example.test`, password: 'Erin password 1' }
    await onDevice((driver) => registerWithEmail(driver, account))

    await onDevice(async (driver) => {
      await loginWithChallenge(driver, account)
      assert.equal((await vaultRecord(driver, account.userId)).format, 'v2')
      assert.equal((await signInStorage(driver)).userId, account.userId)

      // Known now: the next login needs no code.
      await signOut(driver)
      const since = await mailCount(rig.server)
      await startLogin(driver, account.userId, account.password)
      await waitForPath(driver, '/receiver', 60000)
      assert.equal(await mailCount(rig.server), since)
    })
  })

  it('resets the password by e-mail code and logs in with the new one', async () => {
    const account = { userId: uniqueId('rita'), email: `rita${serial}@example.test`, password: 'Rita password 1' }
    const newPassword = 'Rita reset 2'
    await onDevice(async (driver) => {
      await registerWithEmail(driver, account)
      const before = await vaultRecord(driver, account.userId)
      await signOut(driver)
      await clickText(driver, 'a', '🔐 登录')
      await waitForPath(driver, '/login')
      await click(driver, 'button.forgot-btn')
      await waitForText(driver, '.modal-card h2', '🔑 忘记密码')
      await fill(driver, {
        'input[name=reset_user_id]': account.userId,
        'input[name=reset_email]': ` ${account.email.toUpperCase()} `,
        'input[name=reset_new_password]': newPassword,
      })
      const since = await mailCount(rig.server)
      await click(driver, '.modal-card button.send-code')
      await waitForText(driver, '.modal-card .modal-status', '验证码已发送，请查收邮件')
      await type(driver, 'input[name=reset_code]', await readCode(rig.server, { to: account.email, purpose: 'reset_password', since }))
      await click(driver, '.modal-card button.btn-primary')
      await waitForText(driver, '.modal-card .modal-status', '重置成功，请使用新密码登录', 60000)
      await modalClosed(driver)
      assert.notDeepEqual(await vaultRecord(driver, account.userId), before)

      // This device holds the new keys under the new password: a known-device login.
      await startLogin(driver, account.userId, newPassword)
      await waitForPath(driver, '/receiver', 60000)
    })

    // A new device restores the new keys with the new password.
    await onDevice((driver) => loginWithChallenge(driver, { ...account, password: newPassword }))
  })

  it('changes the password, then restores the keys on a new device with the new password', async () => {
    const account = { userId: uniqueId('carl'), email: `carl${serial}@example.test`, password: 'Carl password 1' }
    const newPassword = 'Carl changed 2'
    await onDevice(async (driver) => {
      await registerWithEmail(driver, account)
      await changePasswordThroughModal(driver, rig, account, newPassword)
      assert.deepEqual(await signInStorage(driver), { token: null, userId: account.userId })

      // This device's record opens with the new password.
      await startLogin(driver, account.userId, newPassword)
      await waitForPath(driver, '/receiver', 60000)
    })

    // The server's password box follows the change: a new device restores with the new password.
    await onDevice(async (driver) => {
      await loginWithChallenge(driver, { ...account, password: newPassword })
      assert.equal((await vaultRecord(driver, account.userId)).format, 'v2')
    })
  })

  it('binds an e-mail address and shows it masked in the header modal', async () => {
    const account = { userId: uniqueId('bea'), password: 'Bea password 1' }
    const email = `Bea${serial}@Example.test`
    await onDevice(async (driver) => {
      await registerWithoutEmail(driver, account)
      await clickText(driver, 'nav button', '绑定邮箱')
      await waitForText(driver, '.modal-card h2', '绑定邮箱')
      await waitForText(driver, '.modal-card .modal-line', `当前账号：${account.userId}，尚未绑定安全邮箱，可在此补绑。`)
      await type(driver, 'input[name=bind_email]', email)
      const since = await mailCount(rig.server)
      await click(driver, '.modal-card button.send-code')
      await waitForText(driver, '.modal-card .modal-status', '验证码已发送，请查收邮箱')
      await type(driver, 'input[name=bind_code]', await readCode(rig.server, { to: email, purpose: 'bind_email', since }))
      await clickText(driver, '.modal-card button', '确认绑定邮箱')
      await waitForText(driver, '.modal-card .modal-status', '邮箱绑定成功')
      await modalClosed(driver)

      await clickText(driver, 'nav button', '修改绑定邮箱')
      const bound = await waitForText(driver, '.modal-card .bound-email', /\*\*\*@/)
      assert.match(bound, /^b\*\*\*@example\.test$/i)
      assert.equal(await textOf(driver, '.modal-card h2'), '修改绑定邮箱')
      await clickText(driver, '.modal-card button', '取消')
      await modalClosed(driver)
    })
  })
})
