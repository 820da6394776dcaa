/**
 * The password-change request with the account's password box sealed again under the new password, so
 * that a device without a vault record can still restore the keys after the change. Without a box (a
 * device whose record holds no master key) the request carries the code and the new password only.
 * Exports: requestPasswordChange(code, newPassword, box?).
 */
import { authFetch } from '@/api/client'
import { changePassword, endpointUrl, paths } from '@/api/endpoints'

export interface PasswordBoxFields {
  saltB64: string
  mkEncryptedB64: string
}

export function requestPasswordChange(code: string, newPassword: string, box?: PasswordBoxFields | null): Promise<Response> {
  if (!box) return changePassword(code, newPassword)
  const body = {
    code,
    new_password: newPassword,
    password_box_salt: box.saltB64,
    mk_encrypted_by_password: box.mkEncryptedB64,
  }
  return authFetch(endpointUrl(paths.changePassword), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
}
