// The real program in browser mode, driven through its page in Chromium.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, it } from 'node:test';

import {
  callBridge,
  listenInPage,
  openPage,
  receivedEvents,
  scaled,
  startForeignSite,
  waitForPage,
  workbenchSuite,
} from './program.mjs';

const INLINE_SCRIPT = /<script>([\s\S]*?)<\/script>/;

function scriptSources(policy) {
  const directive = policy.split('; ').find((part) => part.startsWith('script-src '));
  return directive.split(' ').slice(1);
}

describe('browser mode', { timeout: scaled(60_000) }, () => {
  let program;
  let browser;
  let page;
  workbenchSuite({
    page: false,
    open: async (suite) => {
      ({ program, browser } = suite);
      page = await openPage(browser, program.url);
    },
  });

  it('answers a call through the bridge', async () => {
    const outcome = await callBridge(page, 'safeInvoke', 'get_platform_info');
    assert.deepEqual(outcome, { ok: true, value: { os: 'linux', arch: 'x86_64', family: 'unix' }, isUndefined: false });
  });

  it("rejects an unknown command with the dispatcher's text and its record", async () => {
    const outcome = await callBridge(page, 'safeInvoke', 'write_points', { database: 'db' });
    assert.deepEqual(outcome, {
      ok: false,
      error: 'Command write_points not found',
      errorType: 'BackendFailure',
      kind: 'not_found',
      key: 'command_not_found',
    });
  });

  it('rejects a call that lacks a required argument', async (t) => {
    const outcome = await callBridge(page, 'safeInvoke', 'is_port_available', {});
    if (outcome.error === 'Command is_port_available not found') {
      t.skip('is_port_available is not in this build');
      return;
    }
    // The failure comes with its record now: the text is the same, the value an Error carrying it.
    assert.equal(outcome.ok, false);
    assert.equal(
      outcome.error,
      'invalid args `port` for command `is_port_available`: command is_port_available missing required key port',
    );
  });

  it('takes the key out of the address and keeps working after a reload', async () => {
    assert.ok(!page.url().includes('key='), page.url());
    await page.reload();
    await waitForPage(page);
    assert.ok(!page.url().includes('key='), page.url());
    const outcome = await callBridge(page, 'safeInvoke', 'get_platform_info');
    assert.equal(outcome.ok, true);
  });

  it('refuses calls from the page without the right key', async () => {
    const statuses = await page.evaluate(async () => {
      const call = (headers) =>
        fetch('/ipc/get_platform_info', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', ...headers },
          body: '{}',
        }).then((r) => r.status);
      return { withoutKey: await call({}), wrongKey: await call({ 'X-Invoke-Key': '0'.repeat(64) }) };
    });
    assert.deepEqual(statuses, { withoutKey: 403, wrongKey: 403 });
  });

  it('refuses requests with a foreign Origin or Host, even with the key', async () => {
    const own = `127.0.0.1:${program.port}`;
    const call = { method: 'POST', path: '/ipc/get_platform_info', body: '{}' };
    const events = { method: 'GET', path: `/events?key=${program.key}&label=main` };
    const cases = [
      {
        name: 'own origin',
        request: call,
        headers: { Host: own, Origin: program.origin, 'X-Invoke-Key': program.key },
        status: 200,
      },
      {
        name: 'no Origin (same-origin GET-like caller)',
        request: call,
        headers: { Host: own, 'X-Invoke-Key': program.key },
        status: 200,
      },
      {
        name: 'foreign Origin',
        request: call,
        headers: { Host: own, Origin: 'http://127.0.0.1:1', 'X-Invoke-Key': program.key },
        status: 403,
      },
      {
        name: 'foreign Origin on localhost',
        request: call,
        headers: { Host: own, Origin: 'http://localhost:1', 'X-Invoke-Key': program.key },
        status: 403,
      },
      {
        name: 'null Origin',
        request: call,
        headers: { Host: own, Origin: 'null', 'X-Invoke-Key': program.key },
        status: 403,
      },
      {
        name: 'rebound Host name',
        request: call,
        headers: { Host: `attacker.example:${program.port}`, 'X-Invoke-Key': program.key },
        status: 403,
      },
      { name: 'event stream with the key', request: events, headers: { Host: own }, status: 200 },
      {
        name: 'event stream without the key',
        request: { ...events, path: '/events?label=main' },
        headers: { Host: own },
        status: 403,
      },
      {
        name: 'event stream from a foreign Origin',
        request: events,
        headers: { Host: own, Origin: 'http://127.0.0.1:1' },
        status: 403,
      },
    ];
    for (const { name, request, headers, status } of cases) {
      const withType = request.method === 'POST' ? { 'Content-Type': 'application/json', ...headers } : headers;
      const answer = await program.raw({ ...request, headers: withType });
      assert.equal(answer.status, status, name);
    }
  });

  it('a page on another origin cannot drive the program', async () => {
    const site = await startForeignSite();
    const foreign = await page.context().newPage();
    try {
      await foreign.goto(site.url);
      const outcome = await foreign.evaluate(
        async ({ origin, key }) => {
          const attempt = (init) =>
            fetch(`${origin}/ipc/close_app`, init).then(
              (r) => `status ${r.status}`,
              (e) => `failed: ${e.name}`,
            );
          const withKey = await attempt({
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': key },
            body: '{}',
          });
          // A "simple" request goes out without a preflight; the server must still refuse it.
          const simple = await attempt({
            method: 'POST',
            mode: 'no-cors',
            headers: { 'Content-Type': 'text/plain' },
            body: '{}',
          });
          const stream = await new Promise((resolve) => {
            const source = new EventSource(`${origin}/events?key=${key}&label=main`);
            source.onopen = () => (source.close(), resolve('open'));
            source.onerror = () => (source.close(), resolve('refused'));
          });
          return { withKey, simple, stream };
        },
        { origin: program.origin, key: program.key },
      );
      assert.equal(outcome.withKey, 'failed: TypeError');
      assert.equal(outcome.stream, 'refused');
      // Had close_app run, the program would be gone by now.
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(program.isRunning(), true);
      assert.equal((await program.ipc('get_platform_info')).status, 200);
    } finally {
      await foreign.close();
      await site.close();
    }
  });

  it('serves the same page at / and /index.html with fresh nonces and the loader hash in the policy', async () => {
    const [root, index] = await Promise.all(['/', '/index.html'].map((path) => fetch(program.origin + path)));
    const documents = await Promise.all([root.text(), index.text()]);
    const nonces = documents.map((text) => text.match(/<style nonce="(\d+)">/)?.[1]);
    assert.ok(nonces[0] && nonces[1], 'each answer carries a style nonce');
    assert.notEqual(nonces[0], nonces[1]);
    assert.ok(!documents[0].includes('__SHELL_STYLE_NONCE__'));
    assert.equal(documents[0].replace(nonces[0], 'N'), documents[1].replace(nonces[1], 'N'));

    const loader = documents[0].match(INLINE_SCRIPT)[1];
    const hash = `'sha256-${createHash('sha256').update(loader, 'utf8').digest('base64')}'`;
    for (const answer of [root, index]) {
      assert.match(answer.headers.get('content-type'), /^text\/html/);
      const sources = scriptSources(answer.headers.get('content-security-policy'));
      assert.deepEqual(sources.slice(0, 2), ["'self'", "'unsafe-inline'"]);
      assert.ok(!sources.includes("'unsafe-eval'"), 'the page needs no eval');
      assert.equal(sources.at(-1), hash);
    }
  });

  it('runs the inline loader in Chromium, and no inline script whose hash is not listed', async () => {
    const state = await page.evaluate(async () => {
      const loader = [...document.scripts].find((script) => !script.src);
      const copy = document.createElement('script');
      copy.textContent = `${loader.textContent}\nwindow.__e2eModifiedLoaderRan = true;`;
      const violation = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (event) => resolve(event.effectiveDirective), {
          once: true,
        }),
      );
      document.body.append(copy);
      return {
        loader: document.documentElement.dataset.loader,
        title: document.title,
        workbench: document.querySelector('[data-testid="workbench"]') !== null,
        modifiedRan: window.__e2eModifiedLoaderRan === true,
        violation: await violation,
      };
    });
    assert.deepEqual(state, {
      loader: 'started',
      title: 'Tessaline',
      workbench: true,
      modifiedRan: false,
      violation: 'script-src-elem',
    });
    const refused = page.consoleMessages.filter((message) => message.text.includes('Content Security Policy'));
    assert.equal(refused.length, 1, JSON.stringify(refused));
    assert.deepEqual(page.pageErrors, []);
  });
});

describe('closing the program', { timeout: scaled(60_000) }, () => {
  let program;
  let browser;
  workbenchSuite({ page: false, open: (suite) => ({ program, browser } = suite) });

  it('close_app tells the page and ends the process with status 0', async () => {
    const page = await openPage(browser, program.url);
    await listenInPage(page, 'app-closing');
    const call = await callBridge(page, 'safeInvoke', 'close_app');
    assert.deepEqual(call, { ok: true, value: undefined, isUndefined: true });
    const events = await receivedEvents(page, 'app-closing');
    assert.deepEqual(events, [{ event: 'app-closing', payload: null }]);
    assert.deepEqual(await program.exited, { code: 0, signal: null });
  });
});
