// Account registration and login in the real window against the real stand-in server: new keys sealed
// into this device's vault, the automatic login, an id that already exists, the known device, a new
// device that restores the keys from the server, and a wrong password.
import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import { answerMessageDialog, findWindows, makeProfile } from '../lib/harness.js'
import {
  click,
  clickText,
  fill,
  signInStorage,
  textOf,
  vaultRecord,
  waitForPath,
  waitForText,
} from '../lib/accounts.js'
import { accountWindowRig } from '../lib/account-window.js'

const MAIN_TITLE = '^Tessavane$'

describe('registration and login', { timeout: 300000 }, () => {
  const rig = accountWindowRig()
  const { onDevice } = rig

  async function register(driver, userId, password) {
    await clickText(driver, 'a', '✨ 注册')
    await waitForPath(driver, '/register')
    await fill(driver, { 'input[name=user_id]': userId, 'input[name=password]': password, 'input[name=confirmation]': password })
    await click(driver, 'button.auth-submit')
  }

  async function login(driver, userId, password) {
    await clickText(driver, 'a', '🔐 登录')
    await waitForPath(driver, '/login')
    await fill(driver, { 'input[name=user_id]': userId, 'input[name=password]': password })
    await click(driver, 'button.auth-submit')
  }

  async function signOut(driver) {
    await click(driver, 'nav a.exit')
    await waitForPath(driver, '/')
  }

  it('registers without an e-mail, keeps the vault of an existing id, and logs in on the known and on a new device', async () => {
    const userId = `alice-${process.pid}`
    const password = 'Correct horse 1'
    const home = await makeProfile()
    try {
      await onDevice(async (driver) => {
        await register(driver, userId, password)
        await waitForPath(driver, '/receiver', 60000)
        assert.deepEqual(await signInStorage(driver), { token: (await signInStorage(driver)).token, userId })
        assert.ok((await signInStorage(driver)).token)
        const record = await vaultRecord(driver, userId)
        assert.equal(record.format, 'v2')

        // The same id again, with another password: the server refuses, this device's vault stays.
        await signOut(driver)
        await register(driver, userId, 'another password 2')
        await waitForText(driver, '.auth-registered', /^该账号已注册，请直接登录\s*去登录$/, 60000)
        assert.equal(await textOf(driver, '.auth-error'), null)
        assert.deepEqual(await vaultRecord(driver, userId), record)

        // Known device: the link of the green line, then the vault opens with the first password.
        await clickText(driver, '.auth-registered a', '去登录')
        await waitForPath(driver, '/login')
        await fill(driver, { 'input[name=user_id]': userId, 'input[name=password]': password })
        await click(driver, 'button.auth-submit')
        await waitForPath(driver, '/receiver')
        assert.deepEqual(await vaultRecord(driver, userId), record)
      }, home)

      // A new device: the account has no e-mail, so the server answers with a token and the keys are
      // restored from the server's backup into this device's own vault.
      await onDevice(async (driver) => {
        assert.equal(await vaultRecord(driver, userId), null)
        await login(driver, userId, password)
        await waitForPath(driver, '/receiver', 60000)
        const restored = await vaultRecord(driver, userId)
        assert.equal(restored.format, 'v2')
        assert.equal((await signInStorage(driver)).userId, userId)

        // A wrong password shows the server's reason (and an alert, answered here).
        await signOut(driver)
        const [main] = await findWindows(rig.display, MAIN_TITLE)
        await login(driver, userId, 'wrong password')
        await waitForText(driver, '.auth-error', '账号或密码错误')
        await answerMessageDialog(rig.display, { title: 'Tessavane', exclude: [main] })
        assert.equal(await driver.executeScript('return location.pathname'), '/login')
        assert.deepEqual(await vaultRecord(driver, userId), restored)
      })
    } finally {
      await home.remove()
    }
  })
})
