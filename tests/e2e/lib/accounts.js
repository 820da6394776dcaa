// Helpers of the account window tests: the stand-in server with codes in its outbox, form filling and
// reading, and the web view's own vault and sign-in storage.
//
//   const server = await startAccountServer()     // the front end's built-in port, its own data folder
//   const code = await readCode(server, { to: 'a@b.test', purpose: 'register' })
import { readdir, readFile } from 'node:fs/promises'
import path from 'node:path'

import { By, Key } from 'selenium-webdriver'

import { answerMessageDialog, findWindows, startServerOnBuiltInPort, waitFor } from './harness.js'

// The server where the page reaches it, allowed to mail one address as often as the tests ask.
export async function startAccountServer() {
  const server = await startServerOnBuiltInPort({ args: ['--code-resend-interval', '0'] })
  return { ...server, outbox: path.join(server.dataDir, 'outbox') }
}

async function mails(outbox) {
  const names = await readdir(outbox).catch(() => [])
  return names.filter((n) => n.endsWith('.eml')).sort()
}

// Waits for a mail that arrived after `since` (a count of earlier mails) and returns its code.
export async function readCode(server, { to, purpose, since = 0 }) {
  return waitFor(
    async () => {
      const names = (await mails(server.outbox)).slice(since).reverse()
      for (const name of names) {
        const text = await readFile(path.join(server.outbox, name), 'utf8')
        if (!text.includes(`purpose: ${purpose}`)) continue
        if (!text.toLowerCase().includes(`to: ${to.toLowerCase()}`)) continue
        return text.match(/^code: (\d{6})\s*$/m)?.[1]
      }
      return null
    },
    { what: `a ${purpose} code for ${to}` },
  )
}

export async function mailCount(server) {
  return (await mails(server.outbox)).length
}

// ---- the page ----

export const $ = (driver, css) => driver.findElement(By.css(css))

export async function click(driver, css) {
  const element = await waitFor(async () => {
    const found = await driver.findElements(By.css(css))
    return found.length && (await found[0].isDisplayed()) && (await found[0].isEnabled()) ? found[0] : null
  }, { what: `${css} to be clickable` })
  await element.click()
}

export async function clickText(driver, css, text) {
  const element = await waitFor(async () => {
    for (const candidate of await driver.findElements(By.css(css))) {
      if ((await candidate.getText()).trim() === text && (await candidate.isDisplayed())) return candidate
    }
    return null
  }, { what: `${css} reading "${text}"` })
  await element.click()
}

export async function type(driver, css, text) {
  const element = await waitFor(async () => {
    const found = await driver.findElements(By.css(css))
    return found.length && (await found[0].isDisplayed()) ? found[0] : null
  }, { what: `${css} to show` })
  // clear() alone fires no input event, which the page's fields listen to; the keys do.
  await element.clear()
  await element.sendKeys(text === '' ? ` ${Key.BACK_SPACE}` : text)
}

export async function fill(driver, fields) {
  for (const [css, text] of Object.entries(fields)) await type(driver, css, text)
}

export async function textOf(driver, css) {
  const found = await driver.findElements(By.css(css))
  return found.length ? (await found[0].getText()).trim() : null
}

// Waits until the element shows a text that `expected` (text or regular expression) matches.
export async function waitForText(driver, css, expected, timeoutMs = 30000) {
  const matches = (t) => (expected instanceof RegExp ? expected.test(t) : t === expected)
  return waitFor(async () => {
    const t = await textOf(driver, css)
    return t !== null && matches(t) ? t : null
  }, { timeoutMs, what: `${css} to read ${expected}` })
}

export async function currentPath(driver) {
  return driver.executeScript('return location.pathname')
}

export async function waitForPath(driver, pathname, timeoutMs = 30000) {
  await waitFor(async () => (await currentPath(driver)) === pathname, { timeoutMs, what: `the route ${pathname}` })
}

// The page's sign-in items in local storage.
export async function signInStorage(driver) {
  return driver.executeScript(
    'return { token: localStorage.getItem("tessavane_auth_token"), userId: localStorage.getItem("tessavane_my_id") }',
  )
}

// This device's vault record of a user id, its byte strings as base64 (null when there is none).
export async function vaultRecord(driver, userId) {
  return driver.executeAsyncScript(
    `const [userId, done] = arguments
     const open = indexedDB.open('TessavaneSandbox', 1)
     // Looking must not create the database: the app would then find it without its stores.
     let created = false
     open.onupgradeneeded = () => { created = true; open.transaction.abort() }
     open.onerror = () => done(created ? null : { error: String(open.error) })
     open.onsuccess = () => {
       const db = open.result
       if (!db.objectStoreNames.contains('MyPrivateKeys')) { db.close(); return done(null) }
       const get = db.transaction('MyPrivateKeys').objectStore('MyPrivateKeys').get(userId)
       get.onsuccess = () => {
         db.close()
         const r = get.result
         if (!r) return done(null)
         const b64 = (u8) => btoa(String.fromCharCode(...u8))
         const out = {}
         for (const [k, v] of Object.entries(r)) out[k] = v instanceof Uint8Array ? b64(v) : v
         done(out)
       }
     }`,
    userId,
  )
}

// ---- account flows through the screens ----

export async function registerWithEmail(driver, server, { userId, email, password }) {
  await clickText(driver, 'a', '✨ 注册')
  await waitForPath(driver, '/register')
  await fill(driver, { 'input[name=user_id]': userId, 'input[name=password]': password, 'input[name=confirmation]': password })
  await click(driver, 'button.email-toggle')
  await type(driver, 'input[name=email]', email)
  const since = await mailCount(server)
  await click(driver, 'button.send-btn')
  await waitForText(driver, 'button.send-btn', /^\d+s 后重试$/)
  await type(driver, 'input[name=code]', await readCode(server, { to: email, purpose: 'register', since }))
  await click(driver, 'button.auth-submit')
  await waitForPath(driver, '/receiver', 60000)
}

export async function registerWithoutEmail(driver, { userId, password }) {
  await clickText(driver, 'a', '✨ 注册')
  await waitForPath(driver, '/register')
  await fill(driver, { 'input[name=user_id]': userId, 'input[name=password]': password, 'input[name=confirmation]': password })
  await click(driver, 'button.auth-submit')
  await waitForPath(driver, '/receiver', 60000)
}

export async function startLogin(driver, userId, password) {
  if ((await currentPath(driver)) !== '/login') {
    await clickText(driver, 'a', '🔐 登录')
    await waitForPath(driver, '/login')
  }
  await fill(driver, { 'input[name=user_id]': userId, 'input[name=password]': password })
  await click(driver, 'button.auth-submit')
}

// A device without a usable record for an account with an address: the server asks for the e-mailed code.
export async function loginWithChallenge(driver, server, { userId, email, password }) {
  const since = await mailCount(server)
  await startLogin(driver, userId, password)
  await waitForText(driver, '.new-device-line', '检测到新设备登录，验证码已发送到您的绑定邮箱，请输入验证码完成恢复。')
  await type(driver, 'input[name=new_device_code]', await readCode(server, { to: email, purpose: 'login_verify', since }))
  await click(driver, 'button.confirm-btn')
  await waitForPath(driver, '/receiver', 60000)
}

// The header's "修改密码" with the mailed code; ends signed out on /login with the success message answered.
export async function changePasswordThroughModal(driver, { server, display }, { email, password }, newPassword) {
  await clickText(driver, 'nav button', '修改密码')
  const masked = `${email[0]}***@${email.split('@')[1]}`
  await waitForText(driver, '.modal-card .modal-line', `将向您的绑定邮箱 ${masked} 发送验证码。`)
  const since = await mailCount(server)
  await click(driver, '.modal-card button.send-code')
  await waitForText(driver, '.modal-card .modal-status', '验证码已发送，请查收邮箱')
  await fill(driver, {
    'input[name=current_password]': password,
    'input[name=change_code]': await readCode(server, { to: email, purpose: 'change_password', since }),
    'input[name=new_password]': newPassword,
    'input[name=confirm_new_password]': newPassword,
  })
  const [main] = await findWindows(display, '^Tessavane$')
  await click(driver, '.modal-card button.btn-primary')
  await waitForPath(driver, '/login', 60000)
  await answerMessageDialog(display, { title: 'Tessavane', exclude: [main] })
}

export async function signOut(driver) {
  await click(driver, 'nav a.exit')
  await waitForPath(driver, '/')
}

export async function modalClosed(driver) {
  await waitFor(async () => driver.executeScript('return document.querySelector(".modal-overlay") === null'), {
    what: 'the modal to close',
  })
}
