// The front end's frame in the real window: the landing page first, router navigation without page
// loads, the guard that sends a tokenless visit of a guarded view to /login, the 404 view inside the
// shell, signing out from the header, and Chinese texts and emoji drawn with real glyphs. Screenshots
// of the landing, login and 404 views go to build/e2e-artifacts (or $TESSAVANE_E2E_ARTIFACTS).
import assert from 'node:assert/strict'
import { mkdir } from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { appOrigin, makeProfile, openApp, pageText, repoRoot, screenshot, startDisplay, waitFor } from '../lib/harness.js'
import { clickText, waitForPath } from '../lib/accounts.js'

const artifacts = process.env.TESSAVANE_E2E_ARTIFACTS ?? path.join(repoRoot, 'build/e2e-artifacts')
const TOKEN_KEY = 'tessavane_auth_token'
const USER_ID_KEY = 'tessavane_my_id'

// Every non-ASCII character on the page that draws exactly like a character no installed font has
// (the missing-glyph box): an empty list means the texts render with real glyphs.
const MISSING_GLYPHS = `
  const canvas = document.createElement('canvas')
  canvas.width = canvas.height = 48
  const ctx = canvas.getContext('2d', { willReadFrequently: true })
  const font = getComputedStyle(document.body).fontFamily
  const draw = (ch) => {
    ctx.clearRect(0, 0, 48, 48)
    ctx.font = '32px ' + font
    ctx.textBaseline = 'top'
    ctx.fillText(ch, 2, 2)
    return Array.from(ctx.getImageData(0, 0, 48, 48).data.filter((_, i) => i % 4 === 3)).join(',')
  }
  const box = draw('\\u{10FFFD}')
  const chars = [...new Set(document.body.innerText)].filter((c) => c.codePointAt(0) > 0x7f && !/[\\s\\uFE0F\\u200D]/u.test(c))
  return { checked: chars.length, missing: chars.filter((c) => draw(c) === box) }`

async function assertGlyphsRendered(driver) {
  const { checked, missing } = await driver.executeScript(MISSING_GLYPHS)
  assert.ok(checked > 0, 'the page shows non-ASCII text')
  assert.deepEqual(missing, [], 'characters drawn as missing-glyph boxes')
}

async function hasHeader(driver) {
  return driver.executeScript('return !!document.querySelector("header.app-header nav[aria-label=\\"主导航\\"]")')
}

// Waits until `css` is on the page and two frames have been painted since, so a screenshot shows it.
async function waitForPainted(driver, css) {
  await waitFor(() => driver.executeScript('return !!document.querySelector(arguments[0])', css), { what: css })
  await driver.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()))')
}

// The view is on screen: `css` painted, every character drawn with a glyph, and a screenshot kept.
async function assertViewDrawn(driver, css, screenshotName) {
  await waitForPainted(driver, css)
  await assertGlyphsRendered(driver)
  await screenshot(driver, path.join(artifacts, screenshotName))
}

async function waitForTitle(driver, title) {
  await waitFor(async () => (await driver.getTitle()) === title, { what: `the title "${title}"` })
}

describe('front-end frame in the window', { timeout: 240000 }, () => {
  let display
  let profile
  let app

  before(async () => {
    await mkdir(artifacts, { recursive: true })
    display = await startDisplay()
    profile = await makeProfile()
    app = await openApp({ display, profile })
  })
  after(async () => {
    await app?.close()
    await profile?.remove()
    await display?.stop()
  })

  it('starts on the landing page, without the header, with its texts drawn', async () => {
    const { driver } = app
    await waitForTitle(driver, 'Tessavane - 零信任加密')
    assert.equal(await driver.getCurrentUrl(), `${appOrigin}/`)
    const text = await pageText(driver)
    for (const expected of ['Tessavane', '零信任 · 抗量子端到端加密', 'NIST FIPS 203 (ML-KEM) 级安全传输沙盘', '注册', '登录']) {
      assert.ok(text.includes(expected), `landing shows "${expected}"`)
    }
    assert.equal(await hasHeader(driver), false)
    await assertGlyphsRendered(driver)
    await waitForPainted(driver, '.landing-title')
    await screenshot(driver, path.join(artifacts, 'landing.png'))
  })

  it('moves to the login view through the router, without loading the page again', async () => {
    const { driver } = app
    await driver.executeScript('globalThis.__e2eSamePage = true')
    await clickText(driver, 'a', '🔐 登录')
    await waitForPath(driver, '/login')
    await waitForTitle(driver, '登录 - Tessavane')
    assert.equal(await driver.executeScript('return globalThis.__e2eSamePage === true'), true)
    assert.equal(await hasHeader(driver), false)
    await assertViewDrawn(driver, 'input[name=user_id]', 'login.png')
  })

  it('shows the 404 view inside the shell for an unknown path', async () => {
    const { driver } = app
    await driver.get(`${appOrigin}/no/such/page`)
    await waitForTitle(driver, '404 - Tessavane')
    const text = await pageText(driver)
    assert.ok(text.includes('404') && text.includes('页面不存在或已被移动。'))
    assert.equal(await hasHeader(driver), true)
    await assertViewDrawn(driver, '.not-found', 'not-found.png')
  })

  it('sends a tokenless visit of a guarded view to /login, whatever the spelling of the path', async () => {
    const { driver } = app
    assert.equal(await driver.executeScript(`return localStorage.getItem('${TOKEN_KEY}')`), null)
    for (const visit of ['/sender', '/Sender', '/receiver/']) {
      await driver.get(`${appOrigin}${visit}`)
      await waitForPath(driver, '/login')
    }
    // Through the router as well: the 404 view's "发送舱" link.
    await driver.get(`${appOrigin}/nowhere`)
    await waitForTitle(driver, '404 - Tessavane')
    await clickText(driver, 'a', '发送舱')
    await waitForPath(driver, '/login')
  })

  it('"退出" in the header signs out: the token goes, the user id stays, guarded views close', async () => {
    const { driver } = app
    await driver.executeScript(`localStorage.setItem('${TOKEN_KEY}', 'e2e-token'); localStorage.setItem('${USER_ID_KEY}', 'e2e-user')`)
    await driver.get(`${appOrigin}/elsewhere`)
    await waitForTitle(driver, '404 - Tessavane')
    assert.equal(await hasHeader(driver), true)
    await clickText(driver, 'a', '退出')
    await waitForPath(driver, '/')
    await waitFor(async () => (await driver.executeScript(`return localStorage.getItem('${TOKEN_KEY}')`)) === null, {
      what: 'the token to be removed',
    })
    assert.equal(await driver.executeScript(`return localStorage.getItem('${USER_ID_KEY}')`), 'e2e-user')
    assert.equal(await hasHeader(driver), false)
    await driver.get(`${appOrigin}/receiver`)
    await waitForPath(driver, '/login')
  })
})
