/**
 * Paging of the sent list and the inbox: the page count (one page for an empty list, else enough pages for
 * `total`) and the page state a list view keeps.
 * Exports: pageCountOf(total, size?), usePaging(loadPage).
 */
import { computed, ref } from 'vue'
import { LIST_PAGE_SIZE } from '@/api/endpoints'

export function pageCountOf(total: number, size = LIST_PAGE_SIZE): number {
  return total <= 0 ? 1 : Math.ceil(total / size)
}

/** The current page and the server's total of a list; `goToPage` ignores pages outside the list and loads the rest. */
export function usePaging(loadPage: () => Promise<void>) {
  const currentPage = ref(1)
  const total = ref(0)
  const pageCount = computed(() => pageCountOf(total.value))
  function goToPage(page: number): void {
    if (page < 1 || page > pageCount.value) return
    currentPage.value = page
    void loadPage()
  }
  return { currentPage, total, pageCount, goToPage }
}
