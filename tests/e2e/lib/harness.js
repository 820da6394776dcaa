// The end-to-end harness: the real window of the test build under Xvfb, driven through
// WebKitWebDriver with selenium-webdriver, native dialogs answered with xdotool, and the stand-in
// transfer server on a loopback port. Every test gets its own HOME and XDG folders, so the web
// view's storage of one test never reaches another.
//
//   const display = await startDisplay()          // Xvfb + a D-Bus session bus
//   const profile = await makeProfile()            // fresh HOME / XDG folders
//   const app = await openApp({ display, profile }) // WebKitWebDriver + the window
//   await invoke(app.driver, 'get_decrypt_output_dir')
//   await app.close(); await profile.remove(); await display.stop()
import { spawn, execFile } from 'node:child_process'
import { once } from 'node:events'
import { readdirSync, readFileSync } from 'node:fs'
import { mkdtemp, mkdir, rm, writeFile, access } from 'node:fs/promises'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'

import { Builder, Capabilities } from 'selenium-webdriver'

const execFileAsync = promisify(execFile)

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')
export const testBinary = process.env.TESSAVANE_TEST_BINARY ?? path.join(repoRoot, 'build/src/tessavane-test')
export const serverBinary = process.env.TESSAVANE_SERVER_BINARY ?? path.join(repoRoot, 'build/server/tessavane-server')
export const appOrigin = 'tessavane://localhost'

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Polls `probe` until it returns a truthy value or `timeoutMs` passes.
export async function waitFor(probe, { timeoutMs = 10000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs
  let lastError
  for (;;) {
    try {
      const value = await probe()
      if (value) return value
    } catch (e) {
      lastError = e
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}` + (lastError ? `: ${lastError.message ?? lastError}` : ''))
    }
    await sleep(intervalMs)
  }
}

export async function freePort() {
  const server = net.createServer()
  server.listen(0, '127.0.0.1')
  await once(server, 'listening')
  const { port } = server.address()
  server.close()
  await once(server, 'close')
  return port
}

async function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1')
    socket.once('connect', () => {
      socket.destroy()
      resolve(true)
    })
    socket.once('error', () => resolve(false))
  })
}

// Children still running when the test process ends (a crash, a timeout) are killed with it.
const running = new Set()
process.once('exit', () => {
  for (const child of running) child.kill('SIGKILL')
})

// A child process whose output is kept for assertions and failure reports.
function startProcess(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options })
  running.add(child)
  child.once('exit', () => running.delete(child))
  const output = { stdout: '', stderr: '' }
  child.stdout.on('data', (d) => (output.stdout += d))
  child.stderr.on('data', (d) => (output.stderr += d))
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
  return { child, output, exited }
}

async function stopProcess(proc, { signal = 'SIGTERM', graceMs = 3000 } = {}) {
  if (proc.child.exitCode !== null || proc.child.signalCode !== null) return proc.exited
  proc.child.kill(signal)
  const result = await Promise.race([proc.exited, sleep(graceMs).then(() => null)])
  if (result) return result
  proc.child.kill('SIGKILL')
  return proc.exited
}

// Xvfb on a display number it picks itself, and a D-Bus session bus for WebKit.
export async function startDisplay({ width = 1600, height = 1000 } = {}) {
  const xvfb = startProcess('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'])
  const number = await waitFor(() => xvfb.output.stdout.match(/^(\d+)\s*$/m)?.[1], { what: 'Xvfb to start' })
  const display = `:${number}`
  const dbus = startProcess('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'])
  const bus = await waitFor(() => dbus.output.stdout.match(/^(unix:\S+)\s*$/m)?.[1], { what: 'the D-Bus session bus' })
  return {
    display,
    bus,
    env: { DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus, NO_AT_BRIDGE: '1' },
    async stop() {
      await stopProcess(dbus)
      await stopProcess(xvfb)
    },
  }
}

// A fresh HOME with the usual user folders and XDG folders inside it.
export async function makeProfile() {
  const home = await mkdtemp(path.join(os.tmpdir(), 'tessavane-e2e-'))
  const env = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_RUNTIME_DIR: path.join(home, '.runtime'),
  }
  for (const dir of [...Object.values(env), path.join(home, 'Desktop'), path.join(home, 'Downloads'), path.join(home, 'Documents')]) {
    await mkdir(dir, { recursive: true, mode: 0o700 })
  }
  return { home, env, remove: () => rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }) }
}

function childEnv(display, profile, extra = {}) {
  const base = { PATH: process.env.PATH, LANG: process.env.LANG ?? 'C.UTF-8' }
  return { ...base, ...display.env, ...profile.env, ...extra }
}

// WebKitWebDriver for one profile; it starts the test build for every session it opens.
export async function startDriver({ display, profile, env = {} }) {
  const port = await freePort()
  const proc = startProcess('WebKitWebDriver', [`--port=${port}`], { env: childEnv(display, profile, env) })
  await waitFor(() => portOpen(port), { what: 'WebKitWebDriver to listen' })
  return {
    url: `http://127.0.0.1:${port}`,
    pid: proc.child.pid,
    output: proc.output,
    stop: () => stopProcess(proc),
  }
}

// Opens a session: the test build with its window "main" on the embedded page. `binary` may stand
// in for the test build (a wrapper that runs it).
export async function openSession(driverService, { binary = testBinary } = {}) {
  const caps = new Capabilities()
  caps.setBrowserName('tessavane')
  caps.set('webkitgtk:browserOptions', { binary, args: ['--automation'] })
  const driver = await new Builder().usingServer(driverService.url).withCapabilities(caps).build()
  await waitForPage(driver)
  return driver
}

// The app in a fresh session of its own driver: { driver, driverService, close() }.
export async function openApp({ display, profile, env = {}, binary }) {
  const driverService = await startDriver({ display, profile, env })
  try {
    const driver = await openSession(driverService, { binary })
    return {
      driver,
      driverService,
      async close() {
        await driver.quit().catch(() => {})
        await driverService.stop()
      },
    }
  } catch (e) {
    await driverService.stop()
    throw new Error(`${e.message}\n--- WebKitWebDriver output:\n${driverService.output.stderr}${driverService.output.stdout}`)
  }
}

export async function waitForPage(driver) {
  await waitFor(
    async () => (await driver.executeScript('return document.readyState')) === 'complete',
    { what: 'the page to load' },
  )
}

// Calls a command from the page through the shell's bridge: { ok: true, value } or { ok: false, error }.
export async function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]
     globalThis.__TESSAVANE_IPC__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error) }))`,
    cmd,
    args,
  )
}

// Starts a call that waits on the user (a dialog) and returns its handle; settle it with awaitCall.
export async function startCall(driver, cmd, args = {}) {
  return driver.executeScript(
    `const calls = (globalThis.__e2eCalls ??= [])
     const slot = { settled: false }
     calls.push(slot)
     globalThis.__TESSAVANE_IPC__.invoke(arguments[0], arguments[1]).then(
       (value) => Object.assign(slot, { settled: true, ok: true, value: value === undefined ? null : value }),
       (error) => Object.assign(slot, { settled: true, ok: false, error: String(error) }))
     return calls.length - 1`,
    cmd,
    args,
  )
}

export async function awaitCall(driver, handle, timeoutMs = 15000) {
  return waitFor(
    async () => {
      const slot = await driver.executeScript('return globalThis.__e2eCalls[arguments[0]]', handle)
      return slot.settled ? { ok: slot.ok, value: slot.value, error: slot.error } : null
    },
    { timeoutMs, what: `call ${handle} to settle` },
  )
}

export async function pageText(driver) {
  return driver.executeScript('return document.body ? document.body.innerText : ""')
}

export async function screenshot(driver, file) {
  await writeFile(file, await driver.takeScreenshot(), 'base64')
  return file
}

// ---- native windows and dialogs, through xdotool ----

export async function xdotool(display, ...args) {
  const { stdout } = await execFileAsync('xdotool', args, { env: { ...process.env, ...display.env } })
  return stdout.trim()
}

// Visible top-level windows whose title matches the regular expression (as xdotool reads it).
export async function findWindows(display, titleRegex) {
  try {
    const out = await xdotool(display, 'search', '--onlyvisible', '--name', titleRegex)
    return out ? out.split('\n') : []
  } catch {
    return [] // xdotool exits 1 when nothing matches
  }
}

export async function waitForWindow(display, titleRegex, { exclude = [], timeoutMs = 15000 } = {}) {
  return waitFor(
    async () => (await findWindows(display, titleRegex)).find((id) => !exclude.includes(id)),
    { timeoutMs, what: `a window titled ${titleRegex}` },
  )
}

export async function windowGeometry(display, id) {
  const out = await xdotool(display, 'getwindowgeometry', '--shell', id)
  const get = (key) => Number(out.match(new RegExp(`^${key}=(\\d+)`, 'm'))[1])
  return { width: get('WIDTH'), height: get('HEIGHT') }
}

// Answers an open GTK file dialog: types `filePath` and confirms, or cancels when it is null.
export async function answerFileDialog(display, { title = 'Save File', filePath = null, timeoutMs = 15000 } = {}) {
  const id = await waitForWindow(display, `^${title}$`, { timeoutMs })
  await xdotool(display, 'windowfocus', '--sync', id)
  await sleep(300) // let the dialog finish mapping its entry
  if (filePath === null) {
    await xdotool(display, 'key', '--clearmodifiers', 'Escape')
  } else {
    await xdotool(display, 'key', '--clearmodifiers', 'ctrl+a')
    await xdotool(display, 'type', '--delay', '15', filePath)
    await sleep(200)
    await xdotool(display, 'key', '--clearmodifiers', 'Return')
  }
  return id
}

// Presses a key in a message dialog (Return accepts, Escape cancels).
export async function answerMessageDialog(display, { title, key = 'Return', exclude = [] } = {}) {
  const id = await waitForWindow(display, `^${title}$`, { exclude })
  await xdotool(display, 'windowfocus', '--sync', id)
  await sleep(200)
  await xdotool(display, 'key', '--clearmodifiers', key)
  return id
}

let closeWindowTool
// Asks a window to close as a window manager would (Xvfb has none).
export async function closeWindow(display, id) {
  if (!closeWindowTool) {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'tessavane-e2e-tools-'))
    closeWindowTool = path.join(dir, 'close-window')
    const source = path.join(repoRoot, 'tests/e2e/tools/close-window.c')
    await execFileAsync('cc', ['-O1', '-o', closeWindowTool, source, '-lX11'])
  }
  await execFileAsync(closeWindowTool, [id], { env: { ...process.env, ...display.env } })
}

// ---- the test build started directly, without WebDriver (exit codes, plain start-up) ----

export function launchApp({ display, profile, env = {}, args = [] }) {
  const proc = startProcess(testBinary, args, { env: childEnv(display, profile, env) })
  return { ...proc, stop: () => stopProcess(proc) }
}

// The process and all its descendants, as [{ pid, name }] (the web view's processes included).
export function processTree(rootPid) {
  const parents = new Map()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const close = stat.lastIndexOf(')')
      parents.set(Number(entry), { ppid: Number(stat.slice(close + 2).split(' ')[1]), name: stat.slice(stat.indexOf('(') + 1, close) })
    } catch {
      // the process ended meanwhile
    }
  }
  const tree = [{ pid: rootPid, name: parents.get(rootPid)?.name ?? '' }]
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, info] of parents) if (info.ppid === tree[i].pid) tree.push({ pid, name: info.name })
  }
  return tree
}

// ---- the stand-in transfer server ----

// Starts the server on a free loopback port (or `port`) with a fresh data folder; `args` are more options.
export async function startServer({ port, args = [] } = {}) {
  await access(serverBinary)
  port ??= await freePort()
  const dataDir = await mkdtemp(path.join(os.tmpdir(), 'tessavane-e2e-server-'))
  const proc = startProcess(serverBinary, ['--listen', `127.0.0.1:${port}`, '--data-dir', dataDir, ...args])
  // Ready once it says so; a server that ends first (a busy port, say) fails here with its own words.
  const ended = () => proc.child.exitCode !== null || proc.child.signalCode !== null
  await waitFor(() => /listening on/.test(proc.output.stdout) || ended(), { what: 'the transfer server to listen' })
  if (ended()) {
    await rm(dataDir, { recursive: true, force: true })
    throw new Error(`the transfer server did not start: ${proc.output.stderr.trim()}`)
  }
  return {
    url: `http://127.0.0.1:${port}`,
    dataDir,
    output: proc.output,
    async stop() {
      await stopProcess(proc)
      await rm(dataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
    },
  }
}

// The front end is built to reach the server at this port; the window tests run the server there.
export const BUILT_IN_PORT = 8787

// The server on 127.0.0.1:8787 with a fresh data folder and its request log kept. Another program may
// hold the port for a while on a shared machine, so wait for it first.
export async function startServerOnBuiltInPort({ args = [], waitMs = 120000 } = {}) {
  const deadline = Date.now() + waitMs
  for (;;) {
    try {
      await waitFor(async () => !(await portOpen(BUILT_IN_PORT)), {
        timeoutMs: Math.max(0, deadline - Date.now()),
        intervalMs: 500,
        what: 'port 8787',
      })
    } catch {
      throw new Error(`127.0.0.1:${BUILT_IN_PORT} is taken; the window tests need the front end's built-in server port`)
    }
    try {
      return await startServer({ port: BUILT_IN_PORT, args })
    } catch (e) {
      // Another program took the port between the check and the start: wait for it again.
      if (!/already in use/.test(e.message) || Date.now() > deadline) throw e
    }
  }
}
