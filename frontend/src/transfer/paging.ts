/**
 * Page count of the sent list and the inbox: one page for an empty list, else enough pages for `total`.
 * Exports: pageCountOf(total, size?).
 */
import { LIST_PAGE_SIZE } from '@/api/endpoints'

export function pageCountOf(total: number, size = LIST_PAGE_SIZE): number {
  return total <= 0 ? 1 : Math.ceil(total / size)
}
