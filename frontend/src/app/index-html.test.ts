import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'

const doc = new DOMParser().parseFromString(readFileSync(resolve(__dirname, '../../index.html'), 'utf8'), 'text/html')
const attr = (selector: string, name: string) => doc.querySelector(selector)?.getAttribute(name)

describe('entry page', () => {
  it.each([
    ['html', 'lang', 'zh-CN'],
    ['meta[charset]', 'charset', 'UTF-8'],
    ['link[rel="icon"]', 'href', '/favicon.ico'],
    ['link[rel="icon"]', 'sizes', 'any'],
    ['meta[name="viewport"]', 'content', 'width=device-width, initial-scale=1.0, viewport-fit=cover'],
    ['meta[name="description"]', 'content', 'Tessavane：基于 ML-KEM (FIPS 203) 与 AES-GCM 的零信任端到端安全传输演示系统。'],
    ['meta[name="theme-color"]', 'content', '#1a202c'],
    ['meta[property="og:title"]', 'content', 'Tessavane 抗量子安全传输'],
    ['meta[property="og:description"]', 'content', '基于 ML-KEM (FIPS 203) 的零信任端到端加密传输沙盘。'],
    ['meta[property="og:type"]', 'content', 'website'],
    ['meta[property="og:locale"]', 'content', 'zh_CN'],
    ['head script[type="module"]', 'src', '/src/main.ts'],
  ])('%s[%s] = %s', (selector, name, value) => expect(attr(selector, name)).toBe(value))

  it('has the title, a no-script notice and the empty mount element', () => {
    expect(doc.title).toBe('Tessavane 抗量子安全传输')
    expect(doc.querySelector('noscript')?.textContent).toContain('JavaScript')
    expect(doc.querySelector('body > #app')?.innerHTML).toBe('')
  })
})
