/**
 * The header's two account dialogs as the application frame keeps them for the whole run: whether each is
 * open, and its form with fields, countdown and the bound address that labels the header's button.
 *
 * A sign-out drops all of it, so the next person at the window meets closed, empty dialogs, no countdown
 * of the previous account, and the label for an account without an address. Requests still in flight
 * end with the session they started in and leave the dropped forms alone (see flow-scope).
 *
 * Exports: HeaderForms, createHeaderForms(), clearHeaderForms(forms).
 */
import { stopCountdown } from './countdown'
import { createBindForm, type BindForm } from './email-binding'
import { createChangeForm, type ChangeForm } from './password-change'

export interface HeaderForms {
  changeOpen: boolean
  bindOpen: boolean
  change: ChangeForm
  bind: BindForm
}

export function createHeaderForms(): HeaderForms {
  return { changeOpen: false, bindOpen: false, change: createChangeForm(), bind: createBindForm() }
}

export function clearHeaderForms(forms: HeaderForms): void {
  stopCountdown(forms.change)
  stopCountdown(forms.bind)
  forms.changeOpen = false
  forms.bindOpen = false
  forms.change = createChangeForm()
  forms.bind = createBindForm()
}
