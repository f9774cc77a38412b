// The configuration page through the page host in Debian's Chromium, on a running machine service:
// the information box (driver version, stream counters rising while a preview streams), the tab
// buttons with RECEIVER greyed, the language list relabelling the pages, the volume slider and
// encoder settings reaching the driver (read back by another application through the custom set),
// and the settings file saved and loaded through the host's file dialog. Keeps a screenshot of each
// page.
// Usage: node cfgpage_test.mjs URL ARTEFACT_FOLDER MACHINE_CLIENT SOCKET DATA_FOLDER
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [url, artefacts, client, socket, dataFolder] = process.argv.slice(2);
const timeout = 60000;  // generous: the machine, the host and the browser share two cores with others

// Control ids of the page's templates.
const ID = {
  driverVersion: 19101, streamInfo: 19103, language: 19211, loadSettings: 19231, saveSettings: 19232,
  tabDevice: 19127, tabReceiver: 19136, tabDriver: 19146, tabEncoder: 19147,
  volumeSlider: 19133, volumeLabel: 19140, videoInputGroup: 33000, autoPhase: 34003,
  driverGroup: 19014, printDebug: 35005,
  encoderGroup: 19200, gopLabel: 19058, gop: 19059, gopSet: 19173, keyFrame: 19169,
  width: 19019, height: 19021, resolutionSet: 19167,
};

function expect(condition, what) {
  if (!condition) throw new Error('expected ' + what);
}

// One word of the custom set on input 0's video filter, as another application reads it.
function driverValue(id) {
  const out = execFileSync(client, ['get', '--machine', socket, '--id', String(id)], { encoding: 'utf8' });
  const match = /value (\d+)/.exec(out);
  if (!match) throw new Error('no value for property ' + id + ': ' + out);
  return Number(match[1]);
}

// The driver takes a set as the page sends it; the page's message crosses a socket first.
async function expectDriverValue(id, wanted) {
  const end = Date.now() + timeout;
  let value;
  for (;;) {
    value = driverValue(id);
    if (value === wanted || Date.now() > end) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  expect(value === wanted, `property ${id} to be ${wanted} in the driver, not ${value}`);
}

// A preview stream on input 0 from another process, until stopped.
async function startPreview() {
  const stream = spawn(client, ['stream', '--machine', socket, '--kind', 'preview', '--input', '0', '--forever'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    let text = '';
    stream.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('streaming')) resolve();
    });
    stream.on('exit', (code) => reject(new Error('the preview stream ended early: ' + code + ' ' + text)));
  });
  return stream;
}

const profile = mkdtempSync(join(tmpdir(), 'cfgpage-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 640, height: 700 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
let failed = false;
let preview = null;
try {
  const page = browser.pages()[0] ?? await browser.newPage();
  page.setDefaultTimeout(timeout);
  await page.goto(url);
  await page.locator(`[data-id="${ID.language}"]`).waitFor({ state: 'attached' });

  // Sub-pages reuse the main dialog's ids: a control is found inside the dialog that holds a
  // control only that dialog has (the main dialog: the language list).
  const handleOf = async (owner, id) => {
    const handle = await page.evaluate(([owner, id]) => {
      const dialog = document.querySelector(`[data-id="${owner}"]`)?.parentElement;
      return dialog?.querySelector(`:scope > [data-id="${id}"]`)?.dataset.handle ?? null;
    }, [owner, id]);
    if (handle === null) throw new Error(`no control ${id} beside ${owner}`);
    return handle;
  };
  const control = async (owner, id) => page.locator(`[data-handle="${await handleOf(owner, id)}"]`);
  const mainControl = (id) => control(ID.language, id);
  const textOf = async (locator) => (await locator.evaluate((el) =>
    el.classList.contains('group') ? el.firstChild.textContent : el.textContent));
  const waitForText = async (locator, test, what) => {
    const end = Date.now() + timeout;
    let text;
    for (;;) {
      text = await textOf(locator);
      if (test(text) || Date.now() > end) break;
      await page.waitForTimeout(100);
    }
    expect(test(text), what + ', not "' + text + '"');
    return text;
  };
  // The host sends a control's new text to the browser after the page changed it.
  const waitForValue = async (locator, wanted, what) => {
    const end = Date.now() + timeout;
    let value;
    while ((value = await locator.inputValue()) !== wanted && Date.now() < end) await page.waitForTimeout(100);
    expect(value === wanted, what + ', not "' + value + '"');
  };
  const previewCount = (text) => Number(/PV(\d+)/.exec(text)?.[1] ?? NaN);
  const shown = async (owner) => page.evaluate((owner) => {
    for (let el = document.querySelector(`[data-id="${owner}"]`); el && el.id !== 'page'; el = el.parentElement) {
      if (el.classList.contains('hidden')) return false;
    }
    return true;
  }, owner);
  // The page's file dialog, shown by the host in the page: a name typed, then Save or Open.
  const answerFileDialog = async (action, name) => {
    const prompt = page.locator('#prompt .box');
    await prompt.waitFor({ state: 'visible' });
    await prompt.locator('input[type=text]').fill(name);
    await prompt.getByRole('button', { name: action, exact: true }).click();
    await prompt.waitFor({ state: 'detached' });
  };
  const waitForFile = async (path, complete) => {
    const end = Date.now() + timeout;
    const read = () => (existsSync(path) ? readFileSync(path) : null);
    let bytes;
    while (!((bytes = read()) && complete(bytes)) && Date.now() < end) await page.waitForTimeout(100);
    expect(bytes && complete(bytes), 'the file ' + path + ' written');
    return bytes;
  };
  const shot = (name) => page.screenshot({ path: join(artefacts, name), fullPage: true });

  // The information box, refreshed once a second.
  expect((await page.title()) === 'Custom Properties', 'the page title from the component');
  await waitForText(await mainControl(ID.driverVersion), (t) => t === ': 1.1.0.186.0 2019.07.24', 'the driver version');
  const streamInfo = await mainControl(ID.streamInfo);
  const before = previewCount(await waitForText(streamInfo, (t) => t.startsWith(': PV'), 'stream counters'));
  preview = await startPreview();
  const first = previewCount(await waitForText(streamInfo, (t) => previewCount(t) > before, 'the preview counter rising'));
  await waitForText(streamInfo, (t) => previewCount(t) > first, 'the preview counter rising again');
  await shot('cfgpage-main.png');

  // Tab buttons: one page at a time; the receiver tab is greyed on this board.
  const tabs = { device: ID.volumeSlider, driver: ID.printDebug, encoder: ID.gop };
  expect(await (await mainControl(ID.tabReceiver)).isDisabled(), 'the RECEIVER tab greyed');
  expect(!(await shown(ID.autoPhase)), 'the receiver page hidden');
  for (const [name, tab] of [['driver', ID.tabDriver], ['encoder', ID.tabEncoder], ['device', ID.tabDevice]]) {
    await (await mainControl(tab)).click();
    await page.waitForFunction(([owner]) => {
      const el = document.querySelector(`[data-id="${owner}"]`)?.parentElement;
      return el && !el.classList.contains('hidden');
    }, [tabs[name]]);
    for (const [other, owner] of Object.entries(tabs)) {
      expect((await shown(owner)) === (other === name), `only the ${name} page shown (${other})`);
    }
    await shot(`cfgpage-${name}.png`);
  }

  // The language list relabels every page; the driver page has no simplified Chinese captions
  // and keeps the ones it shows.
  const languages = [
    { index: 1, name: 'chs', tab: '设备属性', device: '视频输入 : ', encoder: '高级编码流属性 :', driver: 'ADVANCED DRIVER PROPERTY :' },
    { index: 2, name: 'cht', tab: '設備屬性', device: '視頻輸入 : ', encoder: '進階編碼串流屬性 :', driver: '進階驅動屬性 :' },
    { index: 0, name: 'eng', tab: 'DEVICE PROPERTY', device: 'VIDEO INPUT : ', encoder: 'ADVANCED ENCODER STREAM PROPERTY :', driver: 'ADVANCED DRIVER PROPERTY :' },
  ];
  for (const language of languages) {
    await (await mainControl(ID.language)).selectOption({ index: language.index });
    await waitForText(await mainControl(ID.tabDevice), (t) => t === language.tab, language.name + ' tab caption');
    await waitForText(await control(ID.volumeSlider, ID.videoInputGroup), (t) => t === language.device,
                      language.name + ' device page caption');
    await waitForText(await control(ID.gop, ID.encoderGroup), (t) => t === language.encoder,
                      language.name + ' encoder page caption');
    await waitForText(await control(ID.printDebug, ID.driverGroup), (t) => t === language.driver,
                      language.name + ' driver page caption');
    expect(driverValue(19) === language.index, 'the language stored on the card');
    if (language.name === 'chs') await shot('cfgpage-device-chs.png');
    if (language.name === 'cht') {
      await (await mainControl(ID.tabEncoder)).click();
      await (await control(ID.gop, ID.gopSet)).waitFor({ state: 'visible' });
      await shot('cfgpage-encoder-cht.png');
      await (await mainControl(ID.tabDevice)).click();
    }
  }

  // The device page's volume slider: Page Down moves it by 4, a drag to 64 sets 64; each move
  // reaches the driver.
  await (await mainControl(ID.tabDevice)).click();
  const slider = await control(ID.volumeSlider, ID.volumeSlider);
  await slider.waitFor({ state: 'visible' });
  const volume = driverValue(251);
  await slider.focus();
  await slider.press('PageDown');
  await expectDriverValue(251, Math.min(volume + 4, 255));
  await slider.evaluate((el) => { el.value = '64'; el.dispatchEvent(new Event('change')); });
  await expectDriverValue(251, 64);
  await waitForText(await control(ID.volumeSlider, ID.volumeLabel), (t) => t === '64', 'the volume shown beside the slider');

  // The encoder page: values typed and applied with "<" reach the driver at once.
  await (await mainControl(ID.tabEncoder)).click();
  const gopSet = await control(ID.gop, ID.gopSet);
  await gopSet.waitFor({ state: 'visible' });
  expect((await gopSet.getAttribute('title')) === '405', 'the GOP button\'s tooltip naming its property');
  const gop = await control(ID.gop, ID.gop);
  await gop.fill('10');
  await gop.press('Enter');
  await gopSet.click();
  await expectDriverValue(405, 10);

  // The settings file: saved with ">" into the host's data folder as UTF-16LE, loaded with "<"
  // after a change, which it undoes in the driver. The pages copy their controls into the record
  // once a second: two refreshes of the information box make sure a copy came after the change.
  for (let tick = 0; tick < 2; ++tick) {
    const shown = await textOf(streamInfo);
    await waitForText(streamInfo, (t) => t !== shown, 'the information box refreshed');
  }
  await (await mainControl(ID.saveSettings)).click();
  await answerFileDialog('Save', 'cfgpage.ini');
  // The file is written key by key after the dialog closes: wait for the GOP's key.
  const saved = await waitForFile(join(dataFolder, 'cfgpage.ini'), (bytes) => bytes.toString('utf16le').includes('OutputGOP='));
  expect(saved[0] === 0xFF && saved[1] === 0xFE, 'the settings file to start with a UTF-16LE byte order mark');
  expect(saved.subarray(2).toString('utf16le').includes('OutputGOP=10'), 'the GOP in the settings file');
  await gop.fill('20');
  await gopSet.click();
  await expectDriverValue(405, 20);
  await (await mainControl(ID.loadSettings)).click();
  await answerFileDialog('Open', 'cfgpage.ini');
  await expectDriverValue(405, 10);
  await waitForValue(gop, '10', 'the GOP edit showing the loaded value');

  await gop.fill('256');
  await gop.press('Enter');
  await gopSet.click();
  await (await control(ID.gop, ID.keyFrame)).click();  // a later request: the 256 before it was handled
  await expectDriverValue(405, 10);
  const width = await control(ID.gop, ID.width);
  const height = await control(ID.gop, ID.height);
  await width.fill('1280');
  await height.fill('720');
  await height.press('Enter');
  await (await control(ID.gop, ID.resolutionSet)).click();
  await expectDriverValue(401, (1280 << 12) + 720);
  await waitForValue(width, '1280', 'the width shown again as the driver keeps it');
  await shot('cfgpage-encoder-set.png');
  console.log('browser test: cfgpage shown live, tabs, languages and encoder settings through the host; screenshots in '
              + artefacts);
} catch (error) {
  console.error('browser test failed: ' + error.message);
  failed = true;
} finally {
  if (preview) preview.kill('SIGTERM');
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
