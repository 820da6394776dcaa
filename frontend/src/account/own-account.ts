/**
 * The signed-in account's own record, as the account dialogs read it in the background while they open.
 * Exports: readOwnAccount().
 */
import { readJsonObject } from '@/api/client'
import { fetchAccount } from '@/api/endpoints'

/** The record's fields, or null when the server cannot be reached or refuses: the dialog then shows no address. */
export async function readOwnAccount(): Promise<Record<string, unknown> | null> {
  try {
    const response = await fetchAccount()
    if (!response.ok) return null
    return await readJsonObject(response)
  } catch {
    return null
  }
}
