/**
 * What an account flow belongs to, so that one answered late does not finish into someone else's sign-in or
 * onto a screen the user has left. A flow takes its scope when it starts and asks it after every wait; once
 * the scope has ended, the flow stops without touching the session store, local storage, the route or the
 * screen (it still clears its own busy flag, and a login takes back the sign-in it had stored, unless
 * another has been stored over it).
 *
 * The header's dialogs belong to the signed-in session: it ends at the store's next `resetAll`. The login and
 * registration screens' flows belong to their form: the screen ends them when it closes, and a new login
 * attempt ends the attempts before it.
 *
 * Exports: FlowScope, SessionCounter, sessionScope(session), ScreenForm, screenScope(form), endFlows(form),
 * newAttempt(form).
 */

export interface FlowScope {
  /** False once the session or the screen the flow started in has ended. */
  live(): boolean
}

/** The part of the `session` store that tells one sign-in from the next. */
export interface SessionCounter {
  readonly sessionEpoch: number
}

/** Lives until the session store is next reset (a sign-out, a 401, the end of a password change). */
export function sessionScope(session: SessionCounter): FlowScope {
  const epoch = session.sessionEpoch
  return { live: () => session.sessionEpoch === epoch }
}

/** A form of the login or registration screen. */
export interface ScreenForm {
  /** Raised each time the form's running flows are ended; a flow lives while it stays as the flow found it. */
  generation: number
}

/** Lives until the form's flows are next ended. */
export function screenScope(form: ScreenForm): FlowScope {
  const generation = form.generation
  return { live: () => form.generation === generation }
}

/** Ends every flow of the form that is still running: the user left its screen. */
export function endFlows(form: ScreenForm): void {
  form.generation += 1
}

/** Ends the form's earlier attempts and gives the scope of a new one, which from now on decides alone. */
export function newAttempt(form: ScreenForm): FlowScope {
  endFlows(form)
  return screenScope(form)
}
