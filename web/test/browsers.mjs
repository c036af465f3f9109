// The three engines the page's tests drive, behind one small interface:
// Chromium and Firefox ESR through playwright-core, WebKitGTK through its
// W3C WebDriver (WebKitWebDriver and its MiniBrowser, on an X server of
// the test's own). Every engine is Debian's; none is downloaded. Each is
// started with its own background networking off (updates, pings, safe
// browsing, remote settings, captive-portal checks), and with a proxy of
// the test's own that takes no request on: whatever an engine would send
// anywhere all the same is counted there, in `browser.sent`.
//   const browser = await launch('firefox');
//   const page = await browser.newPage({ locale: 'ja-JP', width: 1280, height: 800 });
//   await page.goto(url); await page.setFiles('#image', [path]);
//   await page.eval((arg) => ..., arg); await page.waitFor(() => ...); await page.press('Tab');
//   await page.resize(390, 800);
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';

const require = createRequire(import.meta.url);
const { chromium, firefox } = require('playwright-core');

export const ENGINES = ['chromium', 'firefox', 'webkit'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A proxy that answers nothing: it counts what comes to it, and closes.
function startSink() {
  return new Promise((resolve, reject) => {
    const sent = [];
    const server = createServer((socket) => {
      socket.once('data', (data) => sent.push(data.toString('latin1').split('\r\n')[0]));
      socket.on('error', () => {});
      setTimeout(() => socket.destroy(), 100);
    });
    server.listen(0, '127.0.0.1', () => resolve({ port: server.address().port, sent, close: () => server.close() }));
    server.on('error', reject);
  });
}

// Chromium's own traffic, off: what a test run must not send. The last
// --disable-features is the one Chromium takes, so this one holds
// playwright-core 1.60's own list too.
const CHROMIUM_QUIET = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-domain-reliability', '--disable-client-side-phishing-detection', '--disable-breakpad',
  '--no-pings', '--no-first-run', '--no-default-browser-check', '--disable-default-apps',
  '--safebrowsing-disable-auto-update', '--metrics-recording-only', '--disable-quic',
  '--disable-features=' + ['AvoidUnnecessaryBeforeUnloadCheckSync', 'BoundaryEventDispatchTracksNodeRemoval',
    'DestroyProfileOnBrowserClose', 'DialMediaRouteProvider', 'GlobalMediaControls', 'HttpsUpgrades', 'LensOverlay',
    'MediaRouter', 'PaintHolding', 'ThirdPartyStoragePartitioning', 'Translate', 'AutoDeElevate', 'RenderDocument',
    'OptimizationHints', 'NetworkTimeServiceQuerying', 'AutofillServerCommunication',
    'CertificateTransparencyComponentUpdater'].join(',')];
// What this Chromium sends whatever its switches: the account check of
// Google sign-in, with no account signed in, and the install on demand
// of one component. They reach only the test's own proxy.
export const CHROMIUM_UNSTOPPABLE = [/^CONNECT accounts\.google\.com:443 /, /^CONNECT update\.googleapis\.com:443 /,
  /^POST http:\/\/update\.googleapis\.com\/service\/update2\/json\?/];

// Firefox's: remote settings, captive-portal and connectivity checks, safe
// browsing, updates, telemetry, and every lookup ahead of time.
const FIREFOX_QUIET = {
  'services.settings.server': 'data:,', 'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false, 'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false, 'browser.safebrowsing.downloads.enabled': false,
  'browser.safebrowsing.downloads.remote.enabled': false, 'browser.safebrowsing.blockedURIs.enabled': false,
  'browser.safebrowsing.provider.mozilla.updateURL': '', 'browser.safebrowsing.provider.google4.updateURL': '',
  'app.update.enabled': false, 'app.normandy.enabled': false, 'extensions.update.enabled': false,
  'extensions.blocklist.enabled': false, 'extensions.getAddons.cache.enabled': false,
  'toolkit.telemetry.enabled': false, 'datareporting.healthreport.uploadEnabled': false,
  'datareporting.policy.dataSubmissionEnabled': false, 'browser.ping-centre.telemetry': false,
  'network.dns.disablePrefetch': true, 'network.prefetch-next': false, 'network.predictor.enabled': false,
  'network.trr.mode': 5, 'security.OCSP.enabled': 0, 'browser.region.network.url': '',
  'browser.search.update': false, 'media.gmp-manager.url': 'data:,',
};

// ---- Chromium and Firefox

function playwrightPage(page) {
  return {
    raw: page,
    goto: (url) => page.goto(url),
    // Emptied first, as a person's click on the field does before a choice.
    async setFiles(selector, paths) {
      await page.evaluate((field) => {
        document.querySelector(field).value = '';
      }, selector);
      await page.setInputFiles(selector, paths);
    },
    eval: (fn, arg) => page.evaluate(fn, arg),
    async waitFor(fn, arg, timeout = 30000) {
      await page.waitForFunction(fn, arg, { timeout, polling: 20 });
    },
    press: (key) => page.keyboard.press(key),
    resize: (width, height) => page.setViewportSize({ width, height }),
    screenshot: (path, clip) => page.screenshot({ path, clip }),
    close: () => page.context().close(),
  };
}

async function launchPlaywright(name) {
  const sink = await startSink();
  const proxy = `127.0.0.1:${sink.port}`;
  const browser = name === 'chromium'
    ? await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: ['--disable-gpu', ...CHROMIUM_QUIET, `--proxy-server=http://${proxy}`, '--proxy-bypass-list=<-loopback>'],
    })
    : await firefox.launch({
      channel: 'moz-firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
      // A release build takes another remote settings server only so.
      env: { ...process.env, MOZ_REMOTE_SETTINGS_DEVTOOLS: '1' },
      firefoxUserPrefs: {
        ...FIREFOX_QUIET, 'network.proxy.type': 1, 'network.proxy.http': '127.0.0.1',
        'network.proxy.http_port': sink.port, 'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': sink.port,
        'network.proxy.allow_hijacking_localhost': true, 'network.proxy.no_proxies_on': '',
      },
    });
  return {
    name,
    requests: [],
    sent: sink.sent,
    async newPage({ locale = 'en-US', width = 1280, height = 800, dark = false } = {}) {
      const options = { locale, viewport: { width, height }, acceptDownloads: true };
      if (name === 'chromium') {
        options.colorScheme = dark ? 'dark' : 'light';
      }
      const context = await browser.newContext(options);
      context.on('request', (request) => this.requests.push(request.url()));
      return playwrightPage(await context.newPage());
    },
    async close() {
      await browser.close();
      sink.close();
    },
  };
}

// ---- WebKitGTK

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

function miniBrowser() {
  for (const lib of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']) {
    if (!existsSync(lib)) {
      continue;
    }
    for (const entry of readdirSync(lib).filter((name) => /^webkit2gtk-4\.\d$/.test(name)).sort().reverse()) {
      const path = `${lib}/${entry}/MiniBrowser`;
      if (existsSync(path)) {
        return path;
      }
    }
  }
  throw new Error('no MiniBrowser of webkit2gtk here');
}

// An X server of the test's own, on a display nobody else uses.
async function startXvfb() {
  for (let display = 90 + Math.floor(Math.random() * 100); ; ++display) {
    if (existsSync(`/tmp/.X11-unix/X${display}`) || existsSync(`/tmp/.X${display}-lock`)) {
      continue;
    }
    const server = spawn('Xvfb', [`:${display}`, '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'],
      { stdio: 'ignore' });
    for (let i = 0; i < 100; ++i) {
      if (existsSync(`/tmp/.X11-unix/X${display}`)) {
        return { display: `:${display}`, server };
      }
      if (server.exitCode !== null) {
        break;
      }
      await sleep(50);
    }
    server.kill();
  }
}

const W3C_KEYS = { Tab: '\uE004', Enter: '\uE007', ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014',
  ArrowDown: '\uE015', Home: '\uE011', End: '\uE010', 'Shift+Tab': '\uE008\uE004' };

async function launchWebKit() {
  const x = await startXvfb();
  const port = await freePort();
  const sink = await startSink();
  const proxy = `http://127.0.0.1:${sink.port}`;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: 'ignore',
    // The driver speaks to the browser on this machine, by no proxy. On an X
    // server with no GPU the compositor's thread draws through Mesa's software
    // GL, and now and then crashes there: the page is drawn without it.
    env: { ...process.env, DISPLAY: x.display, http_proxy: proxy, https_proxy: proxy, no_proxy: '127.0.0.1,localhost',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  });
  const base = `http://127.0.0.1:${port}`;
  async function call(method, path, body) {
    for (let attempt = 0; ; ++attempt) {
      try {
        const response = await fetch(base + path, {
          method, headers: { 'content-type': 'application/json' }, body: body ? JSON.stringify(body) : undefined,
        });
        const json = await response.json();
        if (json.value && json.value.error) {
          throw new Error(`WebDriver ${path}: ${json.value.error}: ${json.value.message}`);
        }
        return json.value;
      } catch (error) {
        if (attempt > 50 || !/fetch failed|ECONNREFUSED/.test(String(error.cause || error))) {
          throw error;
        }
        await sleep(100);
      }
    }
  }
  const sessions = [];
  return {
    name: 'webkit',
    requests: null, // WebDriver tells no requests
    sent: sink.sent,
    pid: driver.pid, // the browser's processes are this one's children
    async newPage({ locale = 'en-US', width = 1280, height = 800 } = {}) {
      const session = await call('POST', '/session', { capabilities: { alwaysMatch: {
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] },
        proxy: { proxyType: 'manual', httpProxy: `127.0.0.1:${sink.port}`, sslProxy: `127.0.0.1:${sink.port}` },
      } } });
      const id = session.sessionId;
      sessions.push(id);
      const at = (path) => `/session/${id}${path}`;
      await call('POST', at('/window/rect'), { width, height });
      // The engine's language: the page reads navigator.language.
      const language = locale.split('-')[0];
      const run = async (fn, arg) => {
        const script = `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn})(arguments[0]))
            .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error && error.stack || error) }));`;
        const reply = await call('POST', at('/execute/async'), { script, args: [arg === undefined ? null : arg] });
        if (reply.error) {
          throw new Error(reply.error);
        }
        return reply.value;
      };
      const find = async (selector) => Object.values(await call('POST', at('/element'), { using: 'css selector', value: selector }))[0];
      return {
        async goto(url) {
          await call('POST', at('/url'), { url });
          if (language === 'ja') {
            // MiniBrowser takes no language of its own: the page is told.
            await run(() => {
              document.getElementById('language').value = 'ja';
              document.getElementById('language').dispatchEvent(new Event('change'));
            });
          }
        },
        // WebDriver adds files to those a field holds: it is emptied first,
        // as a person's new choice replaces the last.
        async setFiles(selector, paths) {
          const element = await find(selector);
          await call('POST', at(`/element/${element}/clear`), {});
          await call('POST', at(`/element/${element}/value`), { text: paths.join('\n') });
        },
        eval: run,
        async waitFor(fn, arg, timeout = 30000) {
          const end = Date.now() + timeout;
          while (!(await run(fn, arg))) {
            if (Date.now() > end) {
              throw new Error(`waited ${timeout} ms for ${fn}`);
            }
            await sleep(20);
          }
        },
        async press(key) {
          const active = Object.values(await call('GET', at('/element/active')))[0];
          await call('POST', at(`/element/${active}/value`), { text: W3C_KEYS[key] || key });
        },
        async resize(width, height) {
          await call('POST', at('/window/rect'), { width, height });
        },
        async screenshot(path) {
          writeFileSync(path, Buffer.from(await call('GET', at('/screenshot')), 'base64'));
        },
        async close() {
          await call('DELETE', `/session/${id}`).catch(() => {});
          sessions.splice(sessions.indexOf(id), 1);
        },
      };
    },
    async close() {
      for (const id of [...sessions]) {
        await call('DELETE', `/session/${id}`).catch(() => {});
      }
      driver.kill();
      x.server.kill();
      sink.close();
    },
  };
}

export async function launch(name) {
  return name === 'webkit' ? launchWebKit() : launchPlaywright(name);
}

// Whether this machine has what the engine needs.
export function available(name) {
  const has = (command) => spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
  if (name === 'chromium') {
    return existsSync(process.env.CHROMIUM || '/usr/bin/chromium');
  }
  if (name === 'firefox') {
    return existsSync(process.env.FIREFOX || '/usr/bin/firefox-esr');
  }
  return has('WebKitWebDriver') && has('Xvfb');
}
