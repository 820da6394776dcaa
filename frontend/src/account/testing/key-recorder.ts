/**
 * Lets a test see every master key the sealing module hands out, so it can check that each one is
 * overwritten once used. Kept free of vault imports: it is loaded from inside the sealing module's mock.
 * Exports: recordingKeys(original, names, sink).
 */

type KeyMaker = (...args: unknown[]) => Uint8Array | Promise<Uint8Array>

/** `original` with the named functions wrapped so that each key they return is also pushed onto `sink`. */
export function recordingKeys<M extends object>(original: M, names: (keyof M & string)[], sink: Uint8Array[]): M {
  const wrapped = { ...original } as Record<string, unknown>
  for (const name of names) {
    const make = original[name] as KeyMaker
    wrapped[name] = (...args: unknown[]) => {
      const key = make(...args)
      if (key instanceof Uint8Array) {
        sink.push(key)
        return key
      }
      return key.then((opened) => {
        sink.push(opened)
        return opened
      })
    }
  }
  return wrapped as M
}
