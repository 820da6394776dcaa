// A pass-through on the front end's built-in port in front of a server on another port, which can hold
// the page's chunk uploads: a test then knows which chunks the page has read when it changes the file
// under an upload. Every other request, and every upload while nothing is held, goes straight through.
import http from 'node:http'

import { BUILT_IN_PORT, sleep } from './harness.js'

export async function startChunkGate(server, { waitMs = 120000 } = {}) {
  const upstream = new URL(server.url)
  let held = null

  const forward = (req, res) => {
    // A held upload that the page has given up on (an aborted send) goes no further.
    if (res.destroyed) return
    const headers = { ...req.headers, host: upstream.host }
    const out = http.request({ host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers)
      answer.pipe(res)
    })
    out.on('error', () => res.destroy())
    // The page may give up on a request on its way: end it towards the server too.
    res.on('close', () => {
      if (!res.writableFinished) out.destroy()
    })
    req.pipe(out)
  }

  const gate = http.createServer((req, res) => {
    if (held && req.method === 'POST' && req.url === '/files/upload_chunk') held.push(() => forward(req, res))
    else forward(req, res)
  })

  // Another program may hold the port for a while on a shared machine.
  const deadline = Date.now() + waitMs
  for (;;) {
    try {
      await new Promise((resolve, reject) => {
        gate.once('error', reject)
        gate.listen(BUILT_IN_PORT, '127.0.0.1', () => {
          gate.off('error', reject)
          resolve()
        })
      })
      break
    } catch (e) {
      if (e.code !== 'EADDRINUSE' || Date.now() > deadline) throw e
      await sleep(500)
    }
  }

  return {
    // From now on chunk uploads wait until `release`.
    hold() {
      held = []
    },
    // Lets every held upload, and every later one, through.
    release() {
      const waiting = held ?? []
      held = null
      waiting.forEach((go) => go())
    },
    get heldCount() {
      return held?.length ?? 0
    },
    async stop() {
      this.release()
      gate.closeAllConnections()
      await new Promise((resolve) => gate.close(resolve))
    },
  }
}
