// Runs in the main window's page at document start, before any of the page's own scripts. It is
// the page's only way to native code: it holds this run's invoke key out of the page's reach and
// offers invoke and listen through a frozen global that the front end's platform modules use.
;(() => {
  'use strict'
  const KEY = '__TESSAVANE_INVOKE_KEY__'
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessavane
  if (!handler) return
  // Taken now, so that later page scripts cannot swap them.
  const post = handler.postMessage.bind(handler)
  const stringify = JSON.stringify
  const parse = JSON.parse
  const listeners = new Map()

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value)
  }

  // The request's JSON text. The key is written in by hand, so that nothing the page may have
  // changed (a toJSON on a prototype, say) ever sees it.
  function message(cmd, args) {
    let body
    if (isBytes(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength)
      body = '"bytes":' + stringify(Array.from(view))
    } else {
      body = '"args":' + (args === undefined ? '{}' : stringify(args) ?? 'null')
    }
    return '{"cmd":' + stringify(String(cmd)) + ',"key":"' + KEY + '",' + body + '}'
  }

  // Resolves with the answer's JSON value; rejects with the error text itself.
  function invoke(cmd, args) {
    let text
    try {
      text = message(cmd, args)
    } catch (e) {
      return Promise.reject(String(e))
    }
    return post(text).then((reply) => {
      const answer = parse(reply)
      if (answer.ok) return answer.value
      throw answer.error
    })
  }

  function unlisten(event, id) {
    if (!listeners.delete(id)) return
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {})
  }

  async function listen(event, handler) {
    const id = await invoke('plugin:event|listen', { event, target: { kind: 'Any' } })
    listeners.set(id, { event, handler })
    return () => unlisten(event, id)
  }

  // Called by the shell with one event for the page.
  function deliver(event, payload) {
    for (const [id, listener] of listeners) {
      if (listener.event !== event) continue
      try {
        listener.handler({ event, id, payload })
      } catch (e) {
        console.error(e)
      }
    }
  }

  Object.defineProperty(window, '__TESSAVANE_IPC__', {
    value: Object.freeze({ invoke, listen, deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  })

  // The page's alert becomes a native message that does not block; its confirm a native question
  // whose answer comes back as a promise.
  window.alert = (text) => {
    invoke('plugin:dialog|message', { message: String(text) }).catch((e) => console.error(e))
  }
  window.confirm = (text) => invoke('plugin:dialog|confirm', { message: String(text) })

  // Links that target a new window open in the system when they are of a kind it may open.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0) return
    const a = e.target instanceof Element ? e.target.closest('a[href]') : null
    if (!a || a.target !== '_blank') return
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(a.href)) return
    e.preventDefault()
    invoke('plugin:shell|open', { path: a.href }).catch((err) => console.error(err))
  })
})()
