// Nothing of one user's account dialogs survives a sign-out: after a session that the server ended (a 401
// answer), the next user on the same window finds the header's dialogs closed and empty, no countdown of
// the previous account, the label for an account without an address, and an empty reset dialog.
import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import {
  click,
  clickText,
  fill,
  modalClosed,
  registerWithEmail,
  registerWithoutEmail,
  signOut,
  startLogin,
  textOf,
  waitForPath,
  waitForText,
} from '../lib/accounts.js'
import { accountWindowRig } from '../lib/account-window.js'

const overlayShown = (driver) => driver.executeScript('return document.querySelector(".modal-overlay") !== null')
const inputValue = (driver, name) => driver.executeScript(`return document.querySelector('input[name=${name}]').value`)

describe('signing out', { timeout: 300000 }, () => {
  const rig = accountWindowRig()

  it('a 401 sign-out leaves nothing of the account dialogs to the next user of the window', async () => {
    const bea = { userId: `bea-${process.pid}`, password: 'Bea password 1' }
    const ann = { userId: `ann-${process.pid}`, email: `ann${process.pid}@example.test`, password: 'Ann password 1' }

    await rig.onDevice(async (driver) => {
      await registerWithoutEmail(driver, bea)
      await signOut(driver)
      await registerWithEmail(driver, rig.server, ann)

      // Ann's header learns her address; her change-password dialog asks for a code and is being filled.
      await clickText(driver, 'nav button', '绑定邮箱')
      await waitForText(driver, '.modal-card .bound-email', /^a\*\*\*@example\.test$/)
      await clickText(driver, '.modal-card button', '取消')
      await modalClosed(driver)
      await clickText(driver, 'nav button', '修改密码')
      await click(driver, '.modal-card button.send-code')
      await waitForText(driver, '.modal-card button.send-code', /^\d+s 后重试$/)
      await fill(driver, {
        'input[name=current_password]': ann.password,
        'input[name=change_code]': '123456',
        'input[name=new_password]': 'Ann changed 2',
        'input[name=confirm_new_password]': 'Ann changed 2',
      })

      // The server no longer knows the session: the submission is answered 401.
      await driver.executeScript('localStorage.setItem("tessavane_auth_token", "ended-by-the-server")')
      await clickText(driver, '.modal-card button', '确认修改')
      await waitForPath(driver, '/login', 60000)

      // Ann starts a reset and gives up.
      await click(driver, 'button.forgot-btn')
      await fill(driver, { 'input[name=reset_user_id]': ann.userId, 'input[name=reset_email]': ann.email })
      await clickText(driver, '.modal-card button', '取消')
      await modalClosed(driver)

      // Bea, without an address, signs in on the same window.
      await startLogin(driver, bea.userId, bea.password)
      await waitForPath(driver, '/receiver', 60000)
      assert.equal(await overlayShown(driver), false)
      await waitForText(driver, 'nav button.nav-btn-secondary', '绑定邮箱')
      await clickText(driver, 'nav button', '修改密码')
      assert.equal(await textOf(driver, '.modal-card button.send-code'), '获取验证码')
      assert.equal(await inputValue(driver, 'current_password'), '')
      assert.equal(await textOf(driver, '.modal-card .modal-error'), null)
      await clickText(driver, '.modal-card button', '取消')
      await modalClosed(driver)

      await signOut(driver)
      await clickText(driver, 'a', '🔐 登录')
      await waitForPath(driver, '/login')
      await click(driver, 'button.forgot-btn')
      await waitForText(driver, '.modal-card h2', '🔑 忘记密码')
      assert.equal(await inputValue(driver, 'reset_user_id'), '')
      assert.equal(await inputValue(driver, 'reset_email'), '')
    })
  })
})
