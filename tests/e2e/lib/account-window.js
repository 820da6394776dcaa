// The setting every account window test shares, registered in the calling describe(): a display and the
// account server, started before its tests and stopped after them.
//
//   const rig = accountWindowRig()
//   await rig.onDevice(async (driver, profile) => { ... })   // the app on a fresh profile
//   await readCode(rig.server, { to, purpose })
import { after, before } from 'node:test'

import { makeProfile, openApp, startDisplay } from './harness.js'
import { startAccountServer } from './accounts.js'

export function accountWindowRig() {
  const rig = {
    display: null,
    server: null,
    // One device: a fresh profile (empty web-view storage), or `profile`, with the app open on it.
    async onDevice(body, profile) {
      const own = !profile
      profile ??= await makeProfile()
      const app = await openApp({ display: rig.display, profile })
      try {
        return await body(app.driver, profile)
      } finally {
        await app.close()
        if (own) await profile.remove()
      }
    },
  }
  before(async () => {
    rig.display = await startDisplay()
    rig.server = await startAccountServer()
  })
  after(async () => {
    await rig.server?.stop()
    await rig.display?.stop()
  })
  return rig
}
