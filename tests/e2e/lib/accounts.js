// Helpers of the account window tests: the stand-in server with codes in its outbox, the page pointed at
// it, form filling and reading, and the web view's own vault and sign-in storage.
//
//   const server = await startAccountServer()     // its own port, data folder and outbox
//   await pointPageAt(driver, server.url)          // after every page load
//   const code = await readCode(server, { to: 'a@b.test', purpose: 'register' })
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'

import { By, Key } from 'selenium-webdriver'

import { freePort, serverBinary, sleep, waitFor } from './harness.js'

// The base URL that the front end is built with.
const BUILT_IN_API = 'http://127.0.0.1:8787'

// The server on a free loopback port, allowed to mail one address as often as the tests ask.
export async function startAccountServer() {
  const port = await freePort()
  const dataDir = await mkdtemp(path.join(os.tmpdir(), 'tessavane-e2e-accounts-'))
  const outbox = path.join(dataDir, 'outbox')
  const child = spawn(
    serverBinary,
    ['--listen', `127.0.0.1:${port}`, '--data-dir', dataDir, '--outbox', outbox, '--code-resend-interval', '0', '--quiet'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  )
  let log = ''
  child.stdout.on('data', (d) => (log += d))
  child.stderr.on('data', (d) => (log += d))
  const exited = once(child, 'exit')
  const url = `http://127.0.0.1:${port}`
  await waitFor(
    async () => {
      if (child.exitCode !== null) throw new Error(`server exited: ${log}`)
      return fetch(`${url}/api/auth/me`).then(() => true)
    },
    { what: 'the transfer server to answer' },
  )
  return {
    url,
    outbox,
    log: () => log,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM')
        await Promise.race([exited, sleep(3000)])
        if (child.exitCode === null) child.kill('SIGKILL')
      }
      await rm(dataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
    },
  }
}

// The page sends every request to the base URL it was built with; on this page, requests to that base
// go to the test's own server instead (the server is the real one, only its port differs).
export async function pointPageAt(driver, serverUrl) {
  await waitFor(() => driver.executeScript('return document.querySelector("#app")?.childElementCount > 0'), {
    what: 'the front end to mount',
  })
  await driver.executeScript(
    `const [from, to] = arguments
     if (globalThis.__e2eApiBase) { globalThis.__e2eApiBase = to; return }
     globalThis.__e2eApiBase = to
     const pageFetch = globalThis.fetch.bind(globalThis)
     globalThis.fetch = (input, init) =>
       pageFetch(typeof input === 'string' && input.startsWith(from) ? globalThis.__e2eApiBase + input.slice(from.length) : input, init)`,
    BUILT_IN_API,
    serverUrl,
  )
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
