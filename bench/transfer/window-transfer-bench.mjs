// Throughput of the main road through the real window, side by side with its ceilings, in one run:
// - upload: a file chosen in A's window is encrypted and uploaded by the sending view, against bare
//   `fetch` uploads of as many chunk-sized bodies from the same window (per body form), and against
//   the view's own steps (read, seal, post, in three workers as the view runs them) run bare from the
//   same window on the same file;
// - receive: B decrypts it through the receiving view and the native download into a file chosen in
//   the save dialog (twice), against the same native command called from B's page with no listener and
//   no screen update (first run cold, then warm), on a copy sealed by the bench;
// - idle: the CPU that the window's processes use in each view at rest (window-views.mjs).
// Also the peak resident memory of each window's web process and the saved file's SHA-256.
//
// Needs the test build (build/src/tessavane-test), the server (build/server/tessavane-server), the
// e2e packages (tests/e2e/node_modules), Xvfb, WebKitWebDriver and xdotool; port 8787 must be free.
//   node bench/transfer/window-transfer-bench.mjs [size-in-MiB, default 1024] [idle seconds, default 10]
import { createHash, randomFillSync } from 'node:crypto'
import { createReadStream } from 'node:fs'
import { open, readdir, readFile, rm } from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'

import { answerFileDialog, makeProfile, openApp, sleep, startDisplay } from '../../tests/e2e/lib/harness.js'
import { click, waitForText } from '../../tests/e2e/lib/accounts.js'
import { BODY_FORMS, bareUploadRate } from './window-fetch.mjs'
import { PIPELINE_STAGES, barePipelineRate } from './window-pipeline.mjs'
import { bareDownload, sealFileForBareDownload } from './window-native.mjs'
import { measureViews } from './window-views.mjs'
import {
  CHUNK_SIZE,
  confirmReceiver,
  loginThroughUi,
  lookUpReceiver,
  openSender,
  ownFingerprint,
  refreshInbox,
  registerThroughUi,
  sendFile,
  startTransferServer,
} from '../../tests/e2e/lib/transfer.js'

const MIB = 1024 * 1024
const sizeMiB = Number(process.argv[2] ?? 1024)
const idleSeconds = Number(process.argv[3] ?? 10)
const MB = (bytes, seconds) => +(bytes / 1e6 / seconds).toFixed(1)
const ratio = (a, b) => +(a / b).toFixed(2)
const PASSWORD = 'Bench password 1!'

async function writeRandomFile(file, bytes) {
  const handle = await open(file, 'w')
  const block = Buffer.alloc(64 * MIB)
  for (let done = 0; done < bytes; done += block.length) {
    const part = block.subarray(0, Math.min(block.length, bytes - done))
    randomFillSync(part)
    await handle.write(part)
  }
  await handle.close()
}

async function sha256(file) {
  const hash = createHash('sha256')
  for await (const chunk of createReadStream(file, { highWaterMark: 8 * MIB })) hash.update(chunk)
  return hash.digest('hex')
}

// The web process of the window whose profile lives in `home` (found by its HOME).
async function webProcessOf(home) {
  for (const pid of await readdir('/proc')) {
    if (!/^\d+$/.test(pid)) continue
    try {
      const comm = (await readFile(`/proc/${pid}/comm`, 'utf8')).trim()
      if (!comm.startsWith('WebKitWebProces')) continue
      const environ = await readFile(`/proc/${pid}/environ`, 'utf8')
      if (environ.split('\0').includes(`HOME=${home}`)) return Number(pid)
    } catch {
      // The process went away while we looked.
    }
  }
  return null
}

async function statusKiB(pid, field) {
  const text = await readFile(`/proc/${pid}/status`, 'utf8')
  return Number(text.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))[1])
}

// Samples the web process's resident memory every 100 ms until stopped.
function memorySampler(pid) {
  let peak = 0
  let running = true
  const loop = (async () => {
    while (running) {
      try {
        peak = Math.max(peak, await statusKiB(pid, 'VmRSS'))
      } catch {
        break
      }
      await new Promise((r) => setTimeout(r, 100))
    }
  })()
  return {
    async stop() {
      running = false
      await loop
      let hwm = null
      try {
        hwm = await statusKiB(pid, 'VmHWM')
      } catch {
        hwm = null
      }
      return { sampledPeakMiB: +(peak / 1024).toFixed(1), highWaterMiB: hwm === null ? null : +(hwm / 1024).toFixed(1) }
    },
  }
}

const display = await startDisplay()
const server = await startTransferServer()
const senderProfile = await makeProfile()
const receiverProfile = await makeProfile()
// The machine's load beside the figures: the window shares the CPU with whatever else runs.
const results = { sizeMiB, cpus: os.cpus().length, loadAverageAtStart: os.loadavg() }
try {
  const bob = `bench-bob-${process.pid}`
  const alice = `bench-alice-${process.pid}`
  const source = path.join(senderProfile.home, 'big.bin')
  await writeRandomFile(source, sizeMiB * MIB)
  const sourceDigest = await sha256(source)

  let app = await openApp({ display, profile: receiverProfile })
  await registerThroughUi(app.driver, bob, PASSWORD)
  const fingerprint = await ownFingerprint(app.driver)
  await app.close()

  app = await openApp({ display, profile: senderProfile })
  let fileId
  try {
    await registerThroughUi(app.driver, alice, PASSWORD)
    await openSender(app.driver)
    if ((await lookUpReceiver(app.driver, bob)) !== fingerprint) throw new Error('fingerprint mismatch')
    await confirmReceiver(app.driver)
    const sampler = memorySampler(await webProcessOf(senderProfile.home))
    const started = performance.now()
    const sent = await sendFile(app.driver, source, { timeoutMs: 3600_000 })
    const seconds = (performance.now() - started) / 1000
    if (!sent.fileId) throw new Error(`upload failed: ${sent.status}`)
    fileId = sent.fileId
    const window = { seconds: +seconds.toFixed(1), MBps: MB(sizeMiB * MIB, seconds), webProcess: await sampler.stop() }
    // The same number of chunk-sized bodies, sent bare from the same window.
    await app.driver.manage().setTimeouts({ script: 3600_000 })
    const chunks = Math.ceil((sizeMiB * MIB) / CHUNK_SIZE)
    const bare = {}
    for (const form of BODY_FORMS) {
      bare[form] = await bareUploadRate(app.driver, { form, chunks, chunkBytes: CHUNK_SIZE + 28, baseUrl: server.url })
    }
    const best = Math.max(...Object.values(bare).map((r) => r.MBps))
    // The view's own steps with no screen update, on the same picked file: where the ceiling lies.
    await (await app.driver.findElement({ css: '[data-testid="upload-file-input"]' })).sendKeys(source)
    const steps = {}
    for (const stage of PIPELINE_STAGES) {
      steps[stage] = await barePipelineRate(app.driver, { stage, chunkBytes: CHUNK_SIZE, baseUrl: server.url })
    }
    results.upload = {
      window,
      bareFetch: bare,
      bareSteps: steps,
      windowToBestBareFetch: ratio(window.MBps, best),
      windowToBareSteps: ratio(window.MBps, steps['read+seal+post'].MBps),
    }
  } finally {
    await app.close()
  }

  app = await openApp({ display, profile: receiverProfile })
  try {
    await loginThroughUi(app.driver, bob, PASSWORD)
    await refreshInbox(app.driver, [fileId])
    await app.driver.manage().setTimeouts({ script: 3600_000 })
    const bytes = sizeMiB * MIB
    const token = await app.driver.executeScript(`return localStorage.getItem('tessavane_auth_token')`)
    const sealed = await sealFileForBareDownload(server.url, { token, senderId: bob, receiverId: alice }, source, bytes)
    const bareTarget = path.join(receiverProfile.home, 'Downloads', 'bare.bin')
    const bareRun = async () => {
      const run = await bareDownload(app.driver, { path: bareTarget, sealed, baseUrl: server.url, size: bytes })
      await rm(bareTarget, { force: true })
      return run
    }
    const item = `[data-testid="inbox-item"][data-file-id="${fileId}"]`
    // The page notes (in epoch milliseconds) when the item's status first reads as ended after this run
    // began, so that the end is when the screen says so rather than when a later WebDriver poll sees it.
    const watchForEnd = (driver) =>
      driver.executeScript(
        `const item = document.querySelector(arguments[0])
         const watch = { running: false, end: null }
         const observer = new MutationObserver(() => {
           const status = item.querySelector('[data-testid="decrypt-status"]')?.textContent ?? ''
           const ended = /^(✅|🚨)/.test(status)
           // The last run's outcome may still show until this run's first status replaces it.
           if (!ended) watch.running = true
           else if (watch.running) {
             watch.end = performance.timeOrigin + performance.now()
             observer.disconnect()
           }
         })
         observer.observe(item, { subtree: true, childList: true, characterData: true })
         globalThis.__benchWatch = watch`,
        item,
      )
    const windowRun = async (name) => {
      const target = path.join(receiverProfile.home, 'Downloads', name)
      const sampler = memorySampler(await webProcessOf(receiverProfile.home))
      await click(app.driver, `${item} [data-testid="decrypt-button"]`)
      await watchForEnd(app.driver)
      await answerFileDialog(display, { filePath: target })
      // Timed from the key that answers the dialog to the status that says it is done.
      const started = Date.now()
      const status = await waitForText(app.driver, `${item} [data-testid="decrypt-status"]`, /^(✅|🚨)/, 3600_000)
      const ended = await app.driver.executeScript('return globalThis.__benchWatch.end')
      const seconds = (ended - started) / 1000
      if (!status.startsWith('✅')) throw new Error(`decryption failed: ${status}`)
      const run = {
        seconds: +seconds.toFixed(2),
        MBps: MB(bytes, seconds),
        webProcess: await sampler.stop(),
        identical: (await sha256(target)) === sourceDigest,
      }
      await rm(target, { force: true })
      // The decrypt buttons come back 3 s after the end.
      await sleep(3500)
      return run
    }
    const bareCold = await bareRun()
    const windowFirst = await windowRun('big-received.bin')
    const bareWarm = await bareRun()
    const windowSecond = await windowRun('big-received-2.bin')
    results.receive = {
      window: { first: windowFirst, second: windowSecond },
      bareCommand: { cold: bareCold, warm: bareWarm },
      windowFirstToBareCold: ratio(windowFirst.MBps, bareCold.MBps),
      windowSecondToBareWarm: ratio(windowSecond.MBps, bareWarm.MBps),
    }
  } finally {
    await app.close()
  }

  const viewsProfile = await makeProfile()
  try {
    results.idle = await measureViews({ display, profile: viewsProfile, seconds: idleSeconds, userId: `bench-views-${process.pid}` })
  } finally {
    await viewsProfile.remove()
  }
  results.loadAverageAtEnd = os.loadavg()
  console.log(JSON.stringify(results, null, 2))
} finally {
  await server.stop()
  await senderProfile.remove()
  await receiverProfile.remove()
  await display.stop()
}
