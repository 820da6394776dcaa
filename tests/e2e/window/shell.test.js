// The desktop shell end to end: the real window under Xvfb, its embedded page, the command bridge,
// events, dialogs, storage across restarts and the exit codes.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { createHash } from 'node:crypto'
import { existsSync } from 'node:fs'
import { readdir, readFile, stat, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { promisify } from 'node:util'

import {
  answerFileDialog,
  answerMessageDialog,
  appOrigin,
  awaitCall,
  closeWindow,
  findWindows,
  invoke,
  launchApp,
  makeProfile,
  openApp,
  openSession,
  processTree,
  repoRoot,
  sleep,
  startCall,
  startDisplay,
  startDriver,
  waitFor,
  waitForPage,
  waitForWindow,
  windowGeometry,
  xdotool,
} from '../lib/harness.js'

const MAIN_TITLE = '^Tessavane$'

// The files the build embedded: the front end's build output, or our stand-in page without one.
async function embeddedFiles() {
  const dist = path.join(repoRoot, 'frontend/dist')
  const dir = existsSync(path.join(dist, 'index.html')) ? dist : path.join(repoRoot, 'config/fallback-page')
  const files = []
  for (const name of await readdir(dir, { recursive: true })) {
    const full = path.join(dir, name)
    if (!(await stat(full)).isFile()) continue
    const bytes = await readFile(full)
    files.push({ key: '/' + name.split(path.sep).join('/'), size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') })
  }
  return files
}

describe('desktop shell', { timeout: 240000 }, () => {
  let display

  before(async () => {
    display = await startDisplay()
  })
  after(async () => {
    await display?.stop()
  })

  // Runs `body` with the app open on a fresh profile, and always cleans up.
  async function withApp(body, { profile } = {}) {
    const own = !profile
    profile ??= await makeProfile()
    const app = await openApp({ display, profile })
    try {
      return await body(app, profile)
    } finally {
      await app.close()
      if (own) await profile.remove()
    }
  }

  // Runs `body` with the test build started without WebDriver on a fresh profile, and always cleans up.
  async function withLaunchedApp(body, { env } = {}) {
    const profile = await makeProfile()
    const app = launchApp({ display, profile, env })
    try {
      return await body(app)
    } finally {
      await app.stop()
      await profile.remove()
    }
  }

  // How the launched app exited, or `{ code: 'timeout' }` if it still runs after `ms`.
  const exitWithin = (app, ms) => Promise.race([app.exited, sleep(ms).then(() => ({ code: 'timeout' }))])

  it('opens the window at 1200 × 800 and refuses to shrink below 800 × 600', () =>
    withApp(async ({ driver }) => {
      const window = driver.manage().window()
      const first = await window.getRect()
      assert.deepEqual([first.width, first.height], [1200, 800])
      assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [1200, 800])

      const [id] = await findWindows(display, MAIN_TITLE)
      assert.ok(id, 'a visible window titled "Tessavane"')
      assert.deepEqual(await windowGeometry(display, id), { width: 1200, height: 800 })

      await window.setRect({ width: 500, height: 400 })
      const shrunk = await window.getRect()
      assert.deepEqual([shrunk.width, shrunk.height], [800, 600])

      await window.setRect({ width: 1500, height: 950 })
      const grown = await window.getRect()
      assert.deepEqual([grown.width, grown.height], [1500, 950])
    }))

  it('shows the built-in 32 × 32 icon and the product name on the window', () =>
    withLaunchedApp(async (app) => {
      const id = await waitForWindow(display, MAIN_TITLE)
      const { stdout } = await promisify(execFile)('xprop', ['-id', id, '-notype', '32c', '_NET_WM_ICON', '8s', 'WM_CLASS'], {
        env: { ...process.env, ...display.env },
      })
      const icon = stdout.match(/_NET_WM_ICON = ([\d, ]+)/)[1].split(', ').map(Number)
      const rgba = await readFile(path.join(repoRoot, 'config/icons/32x32.rgba'))
      const argb = []
      for (let i = 0; i < rgba.length; i += 4) argb.push(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0)
      assert.deepEqual(icon, [32, 32, ...argb])
      assert.match(stdout, /WM_CLASS = "tessavane", "Tessavane"/)
    }))

  it('ignores the keyboard and wheel zoom shortcuts', () =>
    withApp(async ({ driver }) => {
      const [id] = await findWindows(display, MAIN_TITLE)
      await xdotool(display, 'windowfocus', '--sync', id)
      await xdotool(display, 'mousemove', '--window', id, '600', '400')
      for (const key of ['ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+0']) await xdotool(display, 'key', key)
      await xdotool(display, 'keydown', 'ctrl')
      await xdotool(display, 'click', '4')
      await xdotool(display, 'keyup', 'ctrl')
      await sleep(300)
      assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight, devicePixelRatio]'), [1200, 800, 1])
    }))

  it('serves the page from the embedded table at "/" and at a route path', () =>
    withApp(async ({ driver }) => {
      assert.equal(await driver.getCurrentUrl(), `${appOrigin}/`)
      assert.match(await driver.getTitle(), /^Tessavane/)
      await waitFor(() => driver.executeScript('return document.querySelector("#app")?.childElementCount > 0'), {
        what: 'the front end to mount',
      })

      await driver.get(`${appOrigin}/register`)
      await waitForPage(driver)
      assert.equal(await driver.executeScript('return location.pathname'), '/register')
      assert.match(await driver.getTitle(), /Tessavane/)

      const served = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]
        const get = async (p) => { const r = await fetch(p); return { type: r.headers.get('content-type'), text: await r.text() } }
        const script = document.querySelector('script[type=module][src]').getAttribute('src')
        Promise.all(['/', '/index.html', '/login', '/no/such/file.js', script].map(get)).then(done, (e) => done(String(e)))`)
      const [root, index, route, unknown, module] = served
      assert.match(root.type, /^text\/html/)
      assert.equal(index.text, root.text)
      assert.equal(route.text, root.text)
      assert.equal(unknown.text, root.text)
      assert.match(module.type, /^text\/javascript/)
      assert.ok(module.text.length > 0)
    }))

  it('serves every embedded file with its exact bytes and media type', () =>
    withApp(async ({ driver }) => {
      const files = await embeddedFiles()
      const served = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]
        const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('')
        Promise.all(arguments[0].map(async (key) => {
          const r = await fetch(key)
          const bytes = await r.arrayBuffer()
          return { key, type: r.headers.get('content-type'), size: bytes.byteLength, sha256: hex(await crypto.subtle.digest('SHA-256', bytes)) }
        })).then(done, (e) => done(String(e)))`, files.map((f) => f.key))
      assert.ok(Array.isArray(served), String(served))
      const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ico': 'image/vnd.microsoft.icon' }
      for (const [i, file] of files.entries()) {
        assert.equal(served[i].size, file.size, file.key)
        assert.equal(served[i].sha256, file.sha256, file.key)
        const type = types[path.extname(file.key)]
        if (type) assert.equal(served[i].type, type, file.key)
      }
    }))

  it('answers a command of the program and gives the exact texts of refusals', () =>
    withApp(async ({ driver }, profile) => {
      const dir = await invoke(driver, 'get_decrypt_output_dir')
      assert.equal(dir.ok, true, dir.error)
      assert.ok(dir.value.startsWith(path.join(profile.env.XDG_DATA_HOME, 'com.tessavane')), dir.value)

      assert.deepEqual(await invoke(driver, 'stream_save_end'), { ok: true, value: null })
      const rawBytes = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]
        globalThis.__TESSAVANE_IPC__.invoke('stream_save_open', new Uint8Array([1, 2, 3])).then(done, done)`)
      assert.equal(
        rawBytes,
        'invalid args `path` for command `stream_save_open`: command stream_save_open expected a value for key path but the IPC call used a bytes payload',
      )
      assert.deepEqual(await invoke(driver, 'no_such_command', { a: 1 }), {
        ok: false,
        error: 'Command no_such_command not found',
      })
      assert.deepEqual(await invoke(driver, 'plugin:fs|stat', { path: profile.home }), {
        ok: false,
        error: 'Command plugin:fs|stat not allowed by ACL',
      })
      assert.deepEqual(await invoke(driver, 'plugin:shell|execute', { program: 'sh' }), {
        ok: false,
        error: 'Command plugin:shell|execute not allowed by ACL',
      })
      assert.deepEqual(await invoke(driver, 'plugin:tray|new', {}), {
        ok: false,
        error: 'plugin:tray|new is not supported on this platform',
      })
      assert.deepEqual(await invoke(driver, 'plugin:app|version'), { ok: true, value: '0.1.0' })
      assert.deepEqual(await invoke(driver, 'plugin:window|title'), { ok: true, value: 'Tessavane' })
      assert.deepEqual(await invoke(driver, 'plugin:window|inner_size'), { ok: true, value: { width: 1200, height: 800 } })
      assert.deepEqual(await invoke(driver, 'plugin:window|get_all_windows'), { ok: true, value: ['main'] })
      assert.deepEqual(await invoke(driver, 'plugin:window|available_monitors'), {
        ok: false,
        error: 'plugin:window|available_monitors is not supported on this platform',
      })
      assert.deepEqual(await invoke(driver, 'plugin:shell|open', { path: 'file:///etc/passwd' }), {
        ok: false,
        error: 'the shell opens only http, https, mailto and tel links',
      })
    }))

  it('refuses requests without the invoke key and gives other frames no bridge', () =>
    withApp(async ({ driver, driverService }) => {
      const reply = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]
        window.webkit.messageHandlers.tessavane
          .postMessage(JSON.stringify({ cmd: 'get_decrypt_output_dir', key: 'guessed', args: { marker: 'e2e-secret-marker' } }))
          .then(done, (e) => done('rejected: ' + e))`)
      assert.deepEqual(JSON.parse(reply), { ok: false, error: 'command request refused' })
      const log = await waitFor(() => {
        const all = driverService.output.stderr + driverService.output.stdout
        return all.includes('refused a command request') && all
      }, { what: 'the refusal line on standard error' })
      const lines = log.split('\n').filter((l) => l.includes('refused a command request'))
      assert.equal(lines.length, 1)
      assert.ok(!log.includes('e2e-secret-marker'), 'the refusal never echoes the payload')

      const frame = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]
        const f = document.createElement('iframe')
        f.srcdoc = '<p>frame</p>'
        f.onload = () => done(typeof f.contentWindow.__TESSAVANE_IPC__)
        document.body.append(f)`)
      assert.equal(frame, 'undefined')
    }))

  it('lets the file-system plugin work inside its scope only', () =>
    withApp(async ({ driver }, profile) => {
      const inside = path.join(profile.home, 'Documents', 'note.txt')
      assert.deepEqual(await invoke(driver, 'plugin:fs|write_text_file', { path: inside, data: '你好' }), { ok: true, value: null })
      assert.deepEqual(await invoke(driver, 'plugin:fs|read_text_file', { path: inside }), { ok: true, value: '你好' })
      for (const outside of ['/etc/hostname', `${profile.home}/../escape.txt`, 'relative.txt']) {
        assert.deepEqual(await invoke(driver, 'plugin:fs|write_text_file', { path: outside, data: 'x' }), {
          ok: false,
          error: `forbidden path: ${outside}`,
        })
      }
    }))

  it('keeps the main frame on the app origin', () =>
    withApp(async ({ driver }) => {
      await driver.executeScript('location.href = "http://127.0.0.1:9/elsewhere"')
      await sleep(1500)
      assert.equal(await driver.getCurrentUrl(), `${appOrigin}/`)
      await driver.executeScript('location.href = "about:blank"')
      await waitFor(async () => (await driver.getCurrentUrl()) === `${appOrigin}/`, { what: 'the app page to return' })
      await waitForPage(driver)
      assert.deepEqual(await invoke(driver, 'plugin:app|name'), { ok: true, value: 'Tessavane' })
    }))

  it('delivers events emitted on a worker thread to the listener until it unlistens', () =>
    withApp(async ({ driver }) => {
      await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]
        globalThis.__ticks = []
        globalThis.__TESSAVANE_IPC__.listen('e2e-tick', (e) => globalThis.__ticks.push(e.payload))
          .then((unlisten) => { globalThis.__unlisten = unlisten; done() })`)
      assert.deepEqual(await invoke(driver, 'test_emit_from_worker', { event: 'e2e-tick', count: 5 }), { ok: true, value: 5 })
      const ticks = await waitFor(async () => {
        const t = await driver.executeScript('return globalThis.__ticks')
        return t.length >= 5 && t
      }, { what: 'five events' })
      assert.deepEqual(ticks, [[1, 5], [2, 5], [3, 5], [4, 5], [5, 5]])

      await driver.executeScript('globalThis.__unlisten()')
      await sleep(200)
      assert.deepEqual(await invoke(driver, 'test_emit_from_worker', { event: 'e2e-tick', count: 3 }), { ok: true, value: 3 })
      await sleep(500)
      assert.equal((await driver.executeScript('return globalThis.__ticks')).length, 5)
    }))

  it('returns the path chosen in the save dialog, and none when it is cancelled', () =>
    withApp(async ({ driver }, profile) => {
      const target = path.join(profile.home, 'Downloads', 'received-file.bin')
      const chosen = await startCall(driver, 'plugin:dialog|save', { options: { defaultPath: 'suggested.bin' } })
      await answerFileDialog(display, { filePath: target })
      assert.deepEqual(await awaitCall(driver, chosen), { ok: true, value: target, error: undefined })

      const cancelled = await startCall(driver, 'plugin:dialog|save', { options: {} })
      await answerFileDialog(display, { filePath: null })
      assert.deepEqual(await awaitCall(driver, cancelled), { ok: true, value: null, error: undefined })
    }))

  it('asks before a save replaces a file, and returns the path once the replacement is accepted', () =>
    withApp(async ({ driver }, profile) => {
      const target = path.join(profile.home, 'Downloads', 'kept.bin')
      await writeFile(target, 'earlier content')
      const chosen = await startCall(driver, 'plugin:dialog|save', { options: { defaultPath: 'suggested.bin' } })
      await waitForWindow(display, '^Save File$')
      await sleep(300)
      // The windows without a title so far (the inner ones of the main window and the dialog): GTK's
      // question is the next one, over the save dialog. Enter accepts the replacement.
      const untitled = await findWindows(display, '^$')
      await answerFileDialog(display, { filePath: target })
      const question = await waitForWindow(display, '^$', { exclude: untitled })
      await xdotool(display, 'windowfocus', '--sync', question)
      await sleep(200)
      await xdotool(display, 'key', '--clearmodifiers', 'Return')
      assert.deepEqual(await awaitCall(driver, chosen), { ok: true, value: target, error: undefined })
      assert.equal(await readFile(target, 'utf8'), 'earlier content', 'choosing the path writes nothing')
    }))

  it("turns the page's alert into a message that does not block and its confirm into a question", () =>
    withApp(async ({ driver }) => {
      const [main] = await findWindows(display, MAIN_TITLE)
      assert.equal(await driver.executeScript('alert("Saved"); return "went on"'), 'went on')
      await answerMessageDialog(display, { title: 'Tessavane', exclude: [main] })
      await waitFor(async () => (await findWindows(display, MAIN_TITLE)).filter((id) => id !== main).length === 0, {
        what: 'the alert to close',
      })

      assert.equal(
        await driver.executeScript('globalThis.__answer = confirm("Proceed?"); return globalThis.__answer instanceof Promise'),
        true,
      )
      await answerMessageDialog(display, { title: 'Tessavane', exclude: [main] })
      assert.equal(
        await driver.executeAsyncScript('const done = arguments[arguments.length - 1]; globalThis.__answer.then(done)'),
        true,
      )
    }))

  it('keeps localStorage and IndexedDB across a restart', async () => {
    const profile = await makeProfile()
    const driverService = await startDriver({ display, profile })
    try {
      const first = await openSession(driverService)
      await first.executeAsyncScript(`const done = arguments[arguments.length - 1]
        localStorage.setItem('tessavane_e2e', 'kept')
        const open = indexedDB.open('E2eStore', 1)
        open.onupgradeneeded = () => open.result.createObjectStore('items')
        open.onsuccess = () => {
          const tx = open.result.transaction('items', 'readwrite')
          tx.objectStore('items').put({ sealed: [1, 2, 3] }, 'vault')
          tx.oncomplete = () => { open.result.close(); done() }
        }`)
      await first.quit()

      const second = await openSession(driverService)
      const stored = await second.executeAsyncScript(`const done = arguments[arguments.length - 1]
        const open = indexedDB.open('E2eStore', 1)
        open.onsuccess = () => {
          const get = open.result.transaction('items').objectStore('items').get('vault')
          get.onsuccess = () => done({ local: localStorage.getItem('tessavane_e2e'), record: get.result ?? null })
        }
        open.onerror = () => done({ error: String(open.error) })`)
      await second.quit()
      assert.deepEqual(stored, { local: 'kept', record: { sealed: [1, 2, 3] } })
    } finally {
      await driverService.stop()
      await profile.remove()
    }
  })

  it('loads the page again when the web process dies', () =>
    withLaunchedApp(
      async (app) => {
        const loads = () => app.output.stderr.split('\n').filter((l) => l === 'page loaded').length
        await waitFor(() => loads() === 1, { what: 'the first page' })
        const web = processTree(app.child.pid).find((p) => p.name.startsWith('WebKitWebProces'))
        assert.ok(web, 'a web process')
        process.kill(web.pid, 'SIGKILL')
        await waitFor(() => loads() === 2, { what: 'the page to load again', timeoutMs: 20000 })
        assert.equal(app.child.exitCode, null)
      },
      { env: { TESSAVANE_TEST_REPORT_LOAD: '1' } },
    ))

  it('exits 0 when the window is closed normally', () =>
    withLaunchedApp(async (app) => {
      const id = await waitForWindow(display, MAIN_TITLE)
      await sleep(500)
      await closeWindow(display, id)
      const { code } = await exitWithin(app, 15000)
      assert.equal(code, 0, app.output.stderr)
    }))

  it('exits 101 without a window when the application context cannot be built', () =>
    withLaunchedApp(
      async (app) => {
        const { code } = await exitWithin(app, 15000)
        assert.equal(code, 101)
        assert.match(app.output.stderr, /told to fail building the application context/)
        assert.match(app.output.stderr, /context failed during its creation/)
        assert.deepEqual(await findWindows(display, MAIN_TITLE), [])
      },
      { env: { TESSAVANE_TEST_FAIL_CONTEXT: '1' } },
    ))
})
