// The window's views at rest: the CPU that the window's own processes (shell, web process, network
// process) burn while a view shows and nothing is done in it, and optionally a screenshot of each view.
// Shared by the transfer bench and usable alone:
//   node bench/transfer/window-views.mjs [screenshot-dir] [seconds-per-view, default 10]
import { readdir, readFile } from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

import { makeProfile, openApp, screenshot, sleep, startDisplay } from '../../tests/e2e/lib/harness.js'
import { clickText, waitForPath } from '../../tests/e2e/lib/accounts.js'
import { openSender, registerThroughUi, startTransferServer } from '../../tests/e2e/lib/transfer.js'

const TICKS_PER_SECOND = 100 // USER_HZ on Linux

// Every process that runs under the profile's HOME but the WebDriver service: the window's processes.
async function windowProcesses(home) {
  const pids = []
  for (const pid of await readdir('/proc')) {
    if (!/^\d+$/.test(pid)) continue
    try {
      const comm = (await readFile(`/proc/${pid}/comm`, 'utf8')).trim()
      if (comm === 'WebKitWebDriver') continue
      const environ = await readFile(`/proc/${pid}/environ`, 'utf8')
      if (environ.split('\0').includes(`HOME=${home}`)) pids.push({ pid: Number(pid), comm })
    } catch {
      // gone, or not ours to read
    }
  }
  return pids
}

async function cpuTicks(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  return Number(fields[11]) + Number(fields[12]) // utime + stime
}

// Share of one core that the window's processes used together over `seconds`, per process too.
export async function idleCpu(home, seconds) {
  const procs = await windowProcesses(home)
  const before = new Map()
  for (const p of procs) before.set(p.pid, await cpuTicks(p.pid).catch(() => null))
  const started = performance.now()
  await sleep(seconds * 1000)
  const elapsed = (performance.now() - started) / 1000
  const byProcess = {}
  let total = 0
  for (const p of procs) {
    const after = await cpuTicks(p.pid).catch(() => null)
    if (after === null || before.get(p.pid) === null) continue
    const share = (after - before.get(p.pid)) / TICKS_PER_SECOND / elapsed
    byProcess[p.comm] = +((byProcess[p.comm] ?? 0) + share * 100).toFixed(1)
    total += share
  }
  return { percentOfCore: +(total * 100).toFixed(1), byProcess }
}

// Client-side navigation to a path no link leads to (the 404 view).
async function goTo(driver, pathName) {
  await driver.executeScript(
    `history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: history.state }))`,
    pathName,
  )
  await waitForPath(driver, pathName)
}

// Walks landing → login → registration → (registers) receiving → sending → 404 and measures each view
// after it has settled. `shots`: a folder for one screenshot per view, or null.
export async function measureViews({ display, profile, seconds = 10, shots = null, userId }) {
  const results = {}
  const app = await openApp({ display, profile })
  // Long enough for a signed-in view to come to rest after the last click (5 s).
  const settle = () => sleep(6000)
  const measure = async (name) => {
    await settle()
    if (shots) await screenshot(app.driver, path.join(shots, `${name}.png`))
    results[name] = await idleCpu(profile.home, seconds)
  }
  try {
    await waitForPath(app.driver, '/')
    await measure('landing')
    await clickText(app.driver, 'a', '🔐 登录')
    await waitForPath(app.driver, '/login')
    await measure('login')
    await goTo(app.driver, '/')
    await clickText(app.driver, 'a', '✨ 注册')
    await waitForPath(app.driver, '/register')
    await measure('register')
    await goTo(app.driver, '/')
    await registerThroughUi(app.driver, userId, 'Views password 1!')
    await measure('receiver')
    await openSender(app.driver)
    await measure('sender')
    await goTo(app.driver, '/no-such-view')
    await measure('not-found')
  } finally {
    await app.close()
  }
  return results
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const shots = process.argv[2] ?? null
  const seconds = Number(process.argv[3] ?? 10)
  const display = await startDisplay()
  const server = await startTransferServer()
  const profile = await makeProfile()
  try {
    const views = await measureViews({ display, profile, seconds, shots, userId: `views-${process.pid}` })
    console.log(JSON.stringify({ cpus: os.cpus().length, load: os.loadavg()[0], seconds, views }, null, 2))
  } finally {
    await server.stop()
    await profile.remove()
    await display.stop()
  }
}
