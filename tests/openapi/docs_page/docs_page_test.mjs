// The API reference page as a reader's browser shows it:
//   node docs_page_test.mjs WALLETD API_SERVICE CHROMIUM OUTPUT_DIR
// starts WALLETD with an admin listener on loopback, opens GET /docs there in headless
// CHROMIUM and checks that
//   - the page runs without an uncaught script error;
//   - every operation of the router's table (`API_SERVICE routes`) is on it: each of the
//     sidebar's operations is opened as a reader opens it, and the method and path its page
//     shows are collected;
//   - it made no request to any other origin than the admin listener's own (data: and blob:
//     too), counting every request of the browser context, failed ones included;
// and saves screenshots of the overview and of an operation in OUTPUT_DIR.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [walletd, apiService, browserPath, outputDir] = process.argv.slice(2);
if (!outputDir) {
  console.error('usage: node docs_page_test.mjs WALLETD API_SERVICE CHROMIUM OUTPUT_DIR');
  process.exit(2);
}
const kStartMs = 10000;  // the service's start and each step of the page
const problems = [];

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForAdmin(base, service, console_) {
  const deadline = Date.now() + kStartMs;
  while (Date.now() < deadline) {
    if (service.exitCode !== null) break;
    try {
      if ((await fetch(`${base}/healthz`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the admin listener at ${base} did not answer:\n${console_.join('')}`);
}

// The method and path ("POST/sm3Hash") at the head of the topmost request panel in view,
// once two looks 150 ms apart agree on it and its place; "" when none settles in time.
async function endpointInView(page) {
  let previous = '';
  for (const deadline = Date.now() + kStartMs; Date.now() < deadline;) {
    const current = await page.evaluate(() => {
      const heads = [...document.querySelectorAll('[data-component-name="Panel/PanelHeader"] button')]
        .map((b) => ({ text: b.textContent.replace(/\s+/g, ''), top: b.getBoundingClientRect().top }))
        .filter((b) => /^[A-Z]+\//.test(b.text) && b.top >= 0 && b.top < window.innerHeight)
        .sort((a, b) => a.top - b.top);
      return heads.length ? `${heads[0].text}@${Math.round(heads[0].top)}` : '';
    });
    if (current && current === previous) return current.split('@')[0];
    previous = current;
    await new Promise((r) => setTimeout(r, 150));
  }
  return '';
}

const routes = execFileSync(apiService, ['routes'], { encoding: 'utf8' })
  .split('\n').map((l) => l.trim()).filter(Boolean);
if (routes.length === 0) throw new Error(`${apiService} routes printed no route`);

const adminPort = await freePort();
const listenPort = await freePort();
const base = `http://127.0.0.1:${adminPort}`;
const serviceConsole = [];
const service = spawn(walletd, ['--listen', `127.0.0.1:${listenPort}`, '--admin-listen', `127.0.0.1:${adminPort}`],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
service.stdout.on('data', (d) => serviceConsole.push(String(d)));
service.stderr.on('data', (d) => serviceConsole.push(String(d)));
const profile = mkdtempSync(join(tmpdir(), 'docs-page-browser-'));
let context;
try {
  process.exitCode = await check();
} finally {
  await context?.close();
  service.kill('SIGKILL');
  rmSync(profile, { recursive: true, force: true });
}

// The exit status: 0 when the page passes, 1 when not, 77 when a build made without the
// renderer serves its notice (1 under CI=true).
async function check() {
  await waitForAdmin(base, service, serviceConsole);

  // The page as served: HTML, and the rendered page rather than the notice of a build made
  // without the renderer.
  const served = await fetch(`${base}/docs`);
  const type = served.headers.get('content-type');
  const bytes = Buffer.from(await served.arrayBuffer());
  const html = bytes.toString('utf8');
  if (served.status !== 200 || type !== 'text/html; charset=utf-8') {
    throw new Error(`GET /docs answered ${served.status} with content type ${type}`);
  }
  if (html.includes('data-walletd-page="not-built"')) {
    console.log('GET /docs serves the notice of a build made without the renderer: the page is not checked');
    return process.env.CI === 'true' ? 1 : 77;
  }

  // A fresh profile, no background traffic of the browser's own; the sandbox stays on
  // except for root, where Chromium cannot start with it.
  const root = process.getuid?.() === 0;
  context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    chromiumSandbox: !root,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', ...(root ? ['--no-sandbox'] : [])],
    viewport: { width: 1280, height: 900 },
  });
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  const page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(kStartMs);
  const scriptErrors = [];
  page.on('pageerror', (error) => scriptErrors.push(error.message));

  await page.goto(`${base}/docs`, { waitUntil: 'load' });
  await page.waitForLoadState('networkidle');
  mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: join(outputDir, 'docs_page.png') });

  // The sidebar's groups (one a tag) open to list their operations. Opening an operation
  // scrolls its part of the page into view, with the method and path at the head of its
  // request panel: the topmost such head in view, once it stays put, is what it shows.
  const sidebar = page.locator('[data-component-name="Menu/Menu"]').first();
  const groups = await sidebar.locator('a[href]').evaluateAll((links) => links
    .map((a) => a.getAttribute('href'))
    .filter((href) => /^\/[^/]+$/.test(href) && !href.startsWith('/section')));
  if (groups.length === 0) problems.push('the sidebar lists no group of operations');
  const shown = new Map();  // "METHOD /path" -> the sidebar link that showed it
  let operationShot = false;
  for (const group of groups) {
    const prefix = `#${group}/`;
    await sidebar.locator(`a[href="${group}"]`).first().click();
    await sidebar.locator(`a[href^="${prefix}"]`).first().waitFor();
    const operations = await sidebar.locator(`a[href^="${prefix}"]`).evaluateAll(
      (links) => links.map((a) => a.getAttribute('href')));
    for (const href of operations) {
      await sidebar.locator(`a[href="${href}"]`).first().click();
      await page.waitForFunction((h) => decodeURIComponent(location.hash) === h, href);
      const text = await endpointInView(page);
      const [, method, path] = /^([A-Z]+)(\/\S*)$/.exec(text) ?? [];
      if (!method) {
        problems.push(`${href}: no method and path of an operation came into view`);
        continue;
      }
      if (shown.has(`${method} ${path}`)) {
        problems.push(`${href} shows ${method} ${path}, as ${shown.get(`${method} ${path}`)} did`);
      }
      shown.set(`${method} ${path}`, href);
      if (!operationShot && method === 'POST') {
        await page.screenshot({ path: join(outputDir, 'docs_page_operation.png') });
        operationShot = true;
      }
    }
  }
  for (const route of routes) {
    if (!shown.has(route)) problems.push(`${route} is routed but not on the page`);
  }

  for (const url of requests) {
    const { protocol, origin } = new URL(url);
    if (protocol !== 'data:' && protocol !== 'blob:' && origin !== base) {
      problems.push(`the page requested ${url}, outside the admin listener ${base}`);
    }
  }
  for (const message of scriptErrors) problems.push(`script error on the page: ${message}`);

  if (problems.length) {
    console.log(problems.join('\n'));
    return 1;
  }
  console.log(`ok: GET /docs (${bytes.length} bytes) shows all ${routes.length} routed operations `
              + `(${shown.size} on the page); its ${requests.length} requests all went to ${base}, `
              + `data: or blob:; screenshots in ${outputDir}`);
  return 0;
}
