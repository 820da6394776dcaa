// Writes golden-vault.json: sealed vault blobs made with Node's own crypto (independently of the page code),
// with fixed salts and IVs. The vault tests open them, so a change that breaks reading of stored vaults fails.
// Run once: node src/vault/__fixtures__/make-golden-vault.mjs  (the committed JSON must never be regenerated
// to make a failing test pass).
import { createCipheriv, hkdfSync, pbkdf2Sync } from 'node:crypto'
import { writeFileSync } from 'node:fs'

const pattern = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * seed + 11) & 0xff))
const b64 = (b) => Buffer.from(b).toString('base64')

function gcm(key, iv, plaintext, aad) {
  const c = createCipheriv('aes-256-gcm', key, iv)
  if (aad) c.setAAD(aad)
  return Buffer.concat([c.update(plaintext), c.final(), c.getAuthTag()])
}

const password = 'correct horse 电池 staple'
const longPassword = '长'.repeat(30) // 90 UTF-8 bytes: beyond the HMAC block
const userId = 'alice'
const masterKey = pattern(32, 3)
const kemSk = pattern(2400, 5)
const dsaSk = pattern(4032, 7)
const keysPlain = Buffer.concat([Buffer.from([0, 0, 0x09, 0x60]), kemSk, dsaSk])

function localMk(pw, salt, iv) {
  const key = pbkdf2Sync(Buffer.from(pw, 'utf8'), salt, 100_000, 32, 'sha256')
  return Buffer.concat([salt, iv, gcm(key, iv, masterKey, Buffer.from(`${userId}mk_localv1`))])
}

const boxSalt = pattern(16, 13)
const boxIv = pattern(12, 17)
const boxKey = pbkdf2Sync(Buffer.from(password, 'utf8'), boxSalt, 150_000, 32, 'sha256')

const asymIv = pattern(12, 19)
const asymKey = Buffer.from(hkdfSync('sha256', masterKey, Buffer.alloc(0), Buffer.from('asym_priv_v1'), 32))

const legacySalt = pattern(16, 23)
const legacyIv = pattern(12, 29)
const legacyKey = pbkdf2Sync(Buffer.from(password, 'utf8'), legacySalt, 100_000, 32, 'sha256')

const golden = {
  password,
  longPassword,
  userId,
  masterKeyB64: b64(masterKey),
  kemPrivateKeyB64: b64(kemSk),
  dsaPrivateKeyB64: b64(dsaSk),
  localMkBlobB64: b64(localMk(password, pattern(16, 31), pattern(12, 37))),
  localMkBlobLongPasswordB64: b64(localMk(longPassword, pattern(16, 41), pattern(12, 43))),
  passwordBox: { saltB64: b64(boxSalt), mkEncryptedB64: b64(Buffer.concat([boxIv, gcm(boxKey, boxIv, masterKey)])) },
  asymPrivBlobB64: b64(Buffer.concat([asymIv, gcm(asymKey, asymIv, keysPlain)])),
  legacy: {
    encryptedB64: b64(gcm(legacyKey, legacyIv, keysPlain)),
    saltB64: b64(legacySalt),
    ivB64: b64(legacyIv),
  },
}
writeFileSync(new URL('./golden-vault.json', import.meta.url), JSON.stringify(golden, null, 1) + '\n')
