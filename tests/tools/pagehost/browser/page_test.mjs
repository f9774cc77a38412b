// Opens the test page through the page host in Debian's Chromium, clicks its check box, waits for
// the host to report it checked, and keeps a screenshot. Usage: node page_test.mjs URL SCREENSHOT
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [url, screenshot] = process.argv.slice(2);
const timeout = 30000;  // generous: the machine shares its two cores with others

function expect(condition, what) {
  if (!condition) throw new Error('expected ' + what);
}

const profile = mkdtempSync(join(tmpdir(), 'pagehost-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
  const page = browser.pages()[0] ?? await browser.newPage();
  page.setDefaultTimeout(timeout);
  await page.goto(url);
  const box = page.locator('[data-id="1001"] input');
  await box.waitFor({ state: 'visible' });
  expect(!(await box.isChecked()), 'the check box to start unchecked');

  await box.click();
  await page.waitForFunction(() => document.querySelector('[data-id="1001"] input').checked, null, { timeout });

  // Texts are shown as text: the label with markup in it has no element inside.
  const markup = page.locator('[data-id="1016"]');
  expect((await markup.textContent()) === '<b>not bold</b> & "quoted"', 'the markup label shown literally');
  expect((await markup.locator('b').count()) === 0, 'no element made from a text');
  // Hidden and disabled controls are drawn as such.
  expect(await page.locator('[data-id="1013"]').isHidden(), 'the hidden button not shown');
  expect(await page.locator('[data-id="1014"]').isDisabled(), 'the disabled button disabled');
  expect((await page.title()) === 'Test Properties', 'the page title from the component');

  await page.screenshot({ path: screenshot, fullPage: true });
  console.log('browser test: check box checked through the host; screenshot ' + screenshot);
} catch (error) {
  console.error('browser test failed: ' + error.message);
  failed = true;
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
