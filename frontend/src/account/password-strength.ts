/**
 * The advice shown under a new password. It never blocks a submission.
 * Exports: passwordStrengthHint(password) -> text ("" when there is nothing to advise).
 */

const MIN_LENGTH = 8
const CLASSES = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^a-zA-Z0-9]/]

export function passwordStrengthHint(password: string): string {
  if (!password) return ''
  // Counted in characters as the user sees them, not UTF-16 units.
  if ([...password].length < MIN_LENGTH) return '建议：使用至少 8 位密码，可包含字母与数字以提高安全性'
  const classes = CLASSES.filter((pattern) => pattern.test(password)).length
  if (classes < 2) return '建议：使用更强密码（含大小写、数字或符号）以提升安全性'
  return ''
}
