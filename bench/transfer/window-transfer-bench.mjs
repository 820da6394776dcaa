// Throughput of the main road through the real window: a 1 GiB file chosen in A's window is encrypted
// and uploaded to the stand-in server, then decrypted by B through the native download into a file
// chosen in the save dialog. Reports MB/s of both legs and the peak resident memory of each window's
// web process (sampled, and the kernel's high-water mark), and checks the saved file's SHA-256.
//
// Needs the test build (build/src/tessavane-test), the server (build/server/tessavane-server), the
// e2e packages (tests/e2e/node_modules), Xvfb, WebKitWebDriver and xdotool; port 8787 must be free.
//   node bench/transfer/window-transfer-bench.mjs [size-in-MiB, default 1024]
import { createHash, randomFillSync } from 'node:crypto'
import { createReadStream } from 'node:fs'
import { open, readdir, readFile, rm } from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'

import { answerFileDialog, makeProfile, openApp, startDisplay } from '../../tests/e2e/lib/harness.js'
import { click, waitForText } from '../../tests/e2e/lib/accounts.js'
import {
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
const results = { sizeMiB, cpus: os.cpus().length, loadAverageAtStart: os.loadavg()[0] }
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
    results.upload = { seconds: +seconds.toFixed(1), MBps: +((sizeMiB * MIB) / 1e6 / seconds).toFixed(1), webProcess: await sampler.stop() }
  } finally {
    await app.close()
  }

  app = await openApp({ display, profile: receiverProfile })
  try {
    await loginThroughUi(app.driver, bob, PASSWORD)
    await refreshInbox(app.driver, [fileId])
    const target = path.join(receiverProfile.home, 'Downloads', 'big-received.bin')
    const sampler = memorySampler(await webProcessOf(receiverProfile.home))
    const item = `[data-testid="inbox-item"][data-file-id="${fileId}"]`
    await click(app.driver, `${item} [data-testid="decrypt-button"]`)
    await answerFileDialog(display, { filePath: target })
    // Timed from the dialog's answer: the native run starts right after it.
    const started = performance.now()
    const status = await waitForText(app.driver, `${item} [data-testid="decrypt-status"]`, /^(✅|🚨)/, 3600_000)
    const seconds = (performance.now() - started) / 1000
    if (!status.startsWith('✅')) throw new Error(`decryption failed: ${status}`)
    results.receive = {
      seconds: +seconds.toFixed(1),
      MBps: +((sizeMiB * MIB) / 1e6 / seconds).toFixed(1),
      webProcess: await sampler.stop(),
      identical: (await sha256(target)) === sourceDigest,
    }
    await rm(target, { force: true })
  } finally {
    await app.close()
  }
  results.loadAverageAtEnd = os.loadavg()[0]
  console.log(JSON.stringify(results, null, 2))
} finally {
  await server.stop()
  await senderProfile.remove()
  await receiverProfile.remove()
  await display.stop()
}
