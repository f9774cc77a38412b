// Draws the page host's live dialog tree and sends what the person does back as commands.
// Texts are set with textContent and properties only, never parsed as markup.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const page = document.getElementById('page');
const status = document.getElementById('status');
const promptBox = document.getElementById('prompt');
const elements = new Map();  // handle -> element
let socket = null;
let openPrompt = 0;

const TB = { LINEUP: 0, LINEDOWN: 1, PAGEUP: 2, PAGEDOWN: 3, THUMBPOSITION: 4, TOP: 6, BOTTOM: 7 };
const MOD_CONTROL = 2;

function send(command) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(command);
}

function setStatus(text) { status.textContent = text; }

function make(node) {
  let el;
  switch (node.kind) {
    case 'push':
      el = document.createElement('button');
      el.addEventListener('click', () => send('click ' + node.h));
      break;
    case 'check':
    case 'radio':
      if (node.pushlike) {
        el = document.createElement('button');
        el.addEventListener('click', () => send('click ' + node.h));
      } else {
        el = document.createElement('label');
        const box = document.createElement('input');
        box.type = node.kind === 'check' ? 'checkbox' : 'radio';
        box.addEventListener('click', (e) => { e.preventDefault(); send('click ' + node.h); });
        el.appendChild(box);
        el.appendChild(document.createElement('span'));
        el.addEventListener('click', (e) => { if (e.target === el) { e.preventDefault(); send('click ' + node.h); } });
      }
      break;
    case 'group':
      el = document.createElement('div');
      el.appendChild(Object.assign(document.createElement('span'), { className: 'legend' }));
      break;
    case 'edit':
      el = document.createElement('input');
      el.type = 'text';
      el.addEventListener('change', () => send('text ' + node.h + ' ' + el.value));
      el.addEventListener('focus', () => send('click ' + node.h));
      break;
    case 'combo':
      el = document.createElement('select');
      el.addEventListener('change', () => send('select ' + node.h + ' ' + el.selectedIndex));
      break;
    case 'trackbar':
      el = document.createElement('input');
      el.type = 'range';
      el.addEventListener('change', () => send('scroll ' + node.h + ' ' + TB.THUMBPOSITION + ' ' + el.value));
      el.addEventListener('keydown', (e) => {
        const code = { PageUp: TB.PAGEUP, PageDown: TB.PAGEDOWN, Home: TB.TOP, End: TB.BOTTOM,
                       ArrowLeft: TB.LINEUP, ArrowUp: TB.LINEUP, ArrowRight: TB.LINEDOWN, ArrowDown: TB.LINEDOWN }[e.key];
        if (code === undefined) return;
        e.preventDefault();
        send('scroll ' + node.h + ' ' + code + ' 0');
      });
      break;
    default:
      el = document.createElement('div');
  }
  el.classList.add('w', node.kind);
  el.dataset.handle = node.h;
  el.dataset.id = node.id;
  el.addEventListener('wheel', (e) => {
    if (e.target.closest('.w') !== el) return;
    e.preventDefault();
    send('wheel ' + node.h + ' ' + (e.deltaY < 0 ? 120 : -120));
  }, { passive: false });
  return el;
}

function update(el, node) {
  Object.assign(el.style, { left: node.x + 'px', top: node.y + 'px', width: node.w + 'px', height: node.hgt + 'px' });
  el.classList.toggle('hidden', !node.visible);
  el.classList.toggle('disabled', !node.enabled);
  el.classList.toggle('focused', node.focused);
  if ('disabled' in el) el.disabled = !node.enabled;
  if (node.tip) el.title = node.tip; else el.removeAttribute('title');
  switch (node.kind) {
    case 'check':
    case 'radio':
      if (node.pushlike) {
        el.textContent = node.text;
        el.classList.toggle('pressed', node.check === 1);
      } else {
        const box = el.firstChild;
        box.checked = node.check === 1;
        box.indeterminate = node.check === 2;
        box.disabled = !node.enabled;
        el.lastChild.textContent = node.text;
      }
      break;
    case 'group':
      el.firstChild.textContent = node.text;
      break;
    case 'edit':
      el.readOnly = node.readonly;
      el.inputMode = node.number ? 'numeric' : 'text';
      if (node.limit < 100000) el.maxLength = node.limit;
      if (document.activeElement !== el) el.value = node.text;
      break;
    case 'combo':
      // The template's height includes the dropped list; closed, a combo box is one line high.
      el.style.height = Math.min(node.hgt, 21) + 'px';
      if (el.options.length !== node.items.length || node.items.some((t, i) => el.options[i].text !== t)) {
        el.replaceChildren(...node.items.map((t) => Object.assign(document.createElement('option'), { text: t })));
      }
      el.selectedIndex = node.sel;
      break;
    case 'trackbar':
      el.min = node.min;
      el.max = node.max;
      el.value = node.pos;
      break;
    case 'dialog':
      break;
    default:
      el.textContent = node.text;
  }
}

function render(node, parent, seen) {
  let el = elements.get(node.h);
  if (!el || el.parentNode !== parent) {
    if (el) el.remove();
    el = make(node);
    elements.set(node.h, el);
    parent.appendChild(el);
  }
  seen.add(node.h);
  update(el, node);
  for (const child of node.children) render(child, el, seen);
}

function showTree(message) {
  document.getElementById('title').textContent = message.title || 'Property page';
  document.title = message.title || 'Property page';
  const seen = new Set();
  if (message.root) {
    render(message.root, page, seen);
    page.style.width = message.root.w + 'px';
    page.style.height = message.root.hgt + 'px';
  }
  for (const [handle, el] of elements) {
    if (!seen.has(handle)) { el.remove(); elements.delete(handle); }
  }
}

function button(text, onClick) {
  const b = document.createElement('button');
  b.textContent = text;
  b.addEventListener('click', onClick);
  return b;
}

function showPrompt(message) {
  openPrompt = message.n;
  const box = document.createElement('div');
  box.className = 'box';
  box.appendChild(Object.assign(document.createElement('div'), { className: 'caption', textContent: message.caption }));
  const buttons = Object.assign(document.createElement('div'), { className: 'buttons' });
  if (message.kind === 'message') {
    box.appendChild(Object.assign(document.createElement('div'), { className: 'text', textContent: message.text }));
    for (const choice of message.buttons) buttons.appendChild(button(choice.label, () => send('answer ' + message.n + ' ' + choice.id)));
  } else {
    const list = document.createElement('ul');
    const name = Object.assign(document.createElement('input'), { type: 'text', value: message.name });
    for (const file of message.files) {
      const item = Object.assign(document.createElement('li'), { textContent: file });
      item.addEventListener('click', () => { name.value = file; });
      list.appendChild(item);
    }
    box.appendChild(list);
    box.appendChild(name);
    buttons.appendChild(button(message.save ? 'Save' : 'Open', () => send('answer ' + message.n + ' ' + name.value)));
    buttons.appendChild(button('Cancel', () => send('cancel ' + message.n)));
  }
  box.appendChild(buttons);
  promptBox.replaceChildren(box);
  promptBox.classList.remove('hidden');
}

function closePrompt(n) {
  if (n !== openPrompt) return;
  openPrompt = 0;
  promptBox.classList.add('hidden');
  promptBox.replaceChildren();
}

document.addEventListener('keydown', (e) => {
  if (e.ctrlKey && !e.altKey && !e.shiftKey && e.key.length === 1 && /[a-z]/i.test(e.key)) {
    e.preventDefault();
    send('hotkey ' + MOD_CONTROL + ' ' + e.key.toUpperCase().charCodeAt(0));
  }
});

function connect() {
  socket = new WebSocket('ws://' + location.host + '/events?token=' + encodeURIComponent(token));
  socket.addEventListener('open', () => setStatus(''));
  socket.addEventListener('close', () => setStatus('disconnected from the page host'));
  socket.addEventListener('message', (event) => {
    const message = JSON.parse(event.data);
    if (message.type === 'tree') showTree(message);
    else if (message.type === 'prompt') showPrompt(message);
    else if (message.type === 'prompt-closed') closePrompt(message.n);
    else if (message.type === 'refused') setStatus(message.reason);
  });
}

connect();
