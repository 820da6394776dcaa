// Start-up benchmark: time from process start to the first loaded page, and the memory of the
// whole process tree (the program and the web view's processes) once the page has settled.
// Uses the test build, which reports the loaded page on standard error; it runs no automation.
//
//   node bench/startup/startup.mjs [runs]     (needs `npm ci` in tests/e2e and a built build/)
import { readFileSync } from 'node:fs'
import { performance } from 'node:perf_hooks'

import { launchApp, makeProfile, processTree, sleep, startDisplay } from '../../tests/e2e/lib/harness.js'

const runs = Number(process.argv[2] ?? 7)
const settleMs = 3000
const extraEnv = process.env.BENCH_ENV ? JSON.parse(process.env.BENCH_ENV) : {}

// Sums of RSS and PSS in KiB over the tree, with each process's name.
function treeMemory(pid) {
  let rss = 0
  let pss = 0
  const names = []
  for (const { pid: p } of processTree(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8')
      rss += Number(rollup.match(/^Rss:\s+(\d+)/m)?.[1] ?? 0)
      pss += Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0)
      names.push(`${readFileSync(`/proc/${p}/comm`, "utf8").trim()} ${(Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0) / 1024).toFixed(0)}`)
    } catch {
      // the process ended meanwhile
    }
  }
  return { rss, pss, names }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

async function once(display, profile) {
  const start = performance.now()
  const app = launchApp({ display, profile, env: { TESSAVANE_TEST_REPORT_LOAD: '1', ...extraEnv } })
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no page within 30 s:\n' + app.output.stderr)), 30000)
    app.child.stderr.on('data', () => {
      if (app.output.stderr.includes('page loaded')) {
        clearTimeout(timer)
        resolve()
      }
    })
  })
  const loadedMs = performance.now() - start
  await sleep(settleMs)
  const memory = treeMemory(app.child.pid)
  await app.stop()
  return { loadedMs, ...memory }
}

const display = await startDisplay()
const profile = await makeProfile()
try {
  const results = []
  for (let i = 0; i < runs; i++) {
    const r = await once(display, profile)
    results.push(r)
    console.log(
      `run ${i + 1}${i === 0 ? ' (fresh profile)' : ''}: first page ${r.loadedMs.toFixed(0)} ms, ` +
        `tree RSS ${(r.rss / 1024).toFixed(1)} MiB, PSS ${(r.pss / 1024).toFixed(1)} MiB [${r.names.join(', ')}]`,
    )
  }
  const warm = results.slice(1)
  if (warm.length) {
    console.log(
      `median of ${warm.length} warm runs: first page ${median(warm.map((r) => r.loadedMs)).toFixed(0)} ms, ` +
        `tree PSS ${(median(warm.map((r) => r.pss)) / 1024).toFixed(1)} MiB, RSS ${(median(warm.map((r) => r.rss)) / 1024).toFixed(1)} MiB`,
    )
  }
} finally {
  await profile.remove()
  await display.stop()
}
