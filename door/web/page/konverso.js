// The web console's page: the node list, and one node's console in an
// xterm.js terminal of 80x27 (the chat and the kit's status line), with a
// key bar for what a phone keyboard lacks. What the door sends is drawn as
// terminal output only; names and reasons go in as text, never as markup.
//
// Who may: a paired browser keeps its credential in this origin's own
// storage (scheme, host and port: no other port of the host reads it, as
// it would read a cookie) and offers it on every WebSocket. A link's
// one-time code pairs a browser once; it leaves the address bar and the
// history before anything else happens, and is spent at the first try.
'use strict';

// Every text a person reads on the page goes through konversoText(key,
// english), so that the board's language file can give its own; the other
// scripts of the page use it too. {name} in a text is filled from
// `values`. The board's texts come from texts.js, loaded before this file;
// an element of the page with data-text="web.key" shows that key's text.
const konversoTexts = Object.assign({}, globalThis.konversoBoardTexts);
function konversoText(key, english, values) {
  const text = Object.hasOwn(konversoTexts, key) ? konversoTexts[key] : english;
  return values ? text.replace(/\{([a-z0-9_]+)\}/g, (all, name) =>
    (Object.hasOwn(values, name) ? String(values[name]) : all)) : text;
}
document.querySelectorAll('[data-text]').forEach((el) => {
  el.textContent = konversoText(el.dataset.text, el.textContent);
});

(function () {
  const linked = new URLSearchParams(location.search);
  let code = linked.get('code');
  const wanted = Number(linked.get('node'));
  const base = location.pathname.replace(/[^/]*$/, '');
  history.replaceState(null, '', base + (wanted >= 1 ? '?node=' + wanted : ''));
  const wsBase = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + base;
  const $ = (id) => document.getElementById(id);
  const COLS = 80, ROWS = 27;
  // The PC's sixteen colours, in the terminal's order.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  let term = null;
  let consoleWs = null;
  let attachedNode = 0;
  let lastStates = {};
  const mods = { ctrl: false, shift: false, alt: false };
  const encoder = new TextEncoder();

  function say(text) { $('state').textContent = text; }

  // ---- pairing ----
  const KEY = 'konverso-credential';
  let browser = '';
  function offered() {
    const credential = localStorage.getItem(KEY);
    return credential ? ['konverso', 'konverso-auth.' + credential] : ['konverso'];
  }
  function refused(why) {
    localStorage.removeItem(KEY);
    document.title = konversoText('web.title.not_paired', 'konverso: not paired');
    $('list').hidden = true;
    $('console').hidden = true;
    $('refused').hidden = false;
    $('notify').hidden = true;
    $('refused-why').textContent = why === 'used or expired'
      ? konversoText('web.refused.expired',
        'The link was used already or has expired: a link opens once, within 5 minutes.')
      : konversoText('web.refused.unpaired', 'This browser has no pairing, or it was forgotten.');
    say('');
  }
  // Asks the web console who this browser is (and pairs it with the
  // link's code), then goes on with `then`.
  function login(then) {
    const ws = new WebSocket(wsBase + 'ws/pair', 'konverso');
    let answered = false;
    ws.onopen = () => {
      $('problem').hidden = true;
      ws.send(JSON.stringify({ code: code || '', credential: localStorage.getItem(KEY) || '' }));
      code = null;  // spent, whatever the answer
    };
    ws.onmessage = (m) => {
      answered = true;
      const msg = JSON.parse(m.data);
      if (!msg.browser) { refused(msg.refused); return; }
      if (msg.credential) {
        localStorage.setItem(KEY, msg.credential);
        say(konversoText('web.paired_as', 'this browser is paired as "{browser}"',
                         { browser: msg.browser }));
      }
      browser = msg.browser;
      then();
    };
    ws.onclose = () => {
      if (answered) return;
      // Closed before an answer: refused for this page's origin, or down.
      whyRefused(listLost);
      setTimeout(() => login(then), 2000);
    };
  }

  // ---- sound: the ring of a page and the door's page tune ----
  let audio = null;
  let tone = null;
  function audioContext() {
    if (!audio) {
      try { audio = new (window.AudioContext || window.webkitAudioContext)(); } catch (e) { return null; }
    }
    if (audio.state === 'suspended') audio.resume();
    return audio;
  }
  function playTone(hz, ms) {
    const ctx = audioContext();
    if (tone) { try { tone.stop(); } catch (e) { /* already stopped */ } tone = null; }
    if (!ctx || hz <= 0 || ms <= 0) return;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = 'square';
    osc.frequency.value = hz;
    gain.gain.value = 0.05;
    osc.connect(gain).connect(ctx.destination);
    osc.start();
    osc.stop(ctx.currentTime + ms / 1000);
    tone = osc;
  }
  function ring(entry) {
    // Seen in the tab bar too, until the sysop attaches.
    document.title = konversoText('web.ring.title', 'Page on node {node} - konverso',
                                  { node: entry.node });
    const ctx = audioContext();
    if (ctx) {
      [0, 0.25, 0.5].forEach((t) => {
        const osc = ctx.createOscillator();
        const gain = ctx.createGain();
        osc.frequency.value = 880;
        gain.gain.value = 0.1;
        osc.connect(gain).connect(ctx.destination);
        osc.start(ctx.currentTime + t);
        osc.stop(ctx.currentTime + t + 0.15);
      });
    }
    if (window.Notification && Notification.permission === 'granted') {
      const n = new Notification(konversoText('web.ring.notice', 'Page on node {node}',
                                              { node: entry.node }),
                                 { body: entry.caller + ': ' + entry.reason, tag: 'konverso-' + entry.node });
      n.onclick = () => { window.focus(); attach(entry.node); n.close(); };
    }
  }

  // ---- the node list ----
  function since(seconds) {
    if (!seconds) return '';
    const d = new Date(seconds * 1000);
    const minutes = Math.floor((Date.now() / 1000 - seconds) / 60);
    return d.toLocaleTimeString() +
      (minutes > 0 ? konversoText('web.list.minutes', ' ({minutes} min)', { minutes }) : '');
  }
  // A node's state as the list says it (the console list's own words).
  function stateText(state) {
    const texts = {
      paging: konversoText('web.state.paging', 'paging'),
      chat: konversoText('web.state.chat', 'chat'),
      other: konversoText('web.state.other', 'other'),
    };
    return Object.hasOwn(texts, state) ? texts[state] : state;
  }
  function showList(nodes) {
    const body = $('nodes');
    body.replaceChildren();
    $('empty').hidden = nodes.length > 0;
    for (const e of nodes) {
      const tr = document.createElement('tr');
      tr.dataset.node = e.node;
      if (e.state === 'paging') tr.className = 'paging';
      const cells = e.problem !== undefined
        ? [String(e.node), '', e.problem, '', '']
        : [String(e.node), e.caller,
           stateText(e.state) +
             (e.attached ? konversoText('web.list.attached', ' (console attached)') : ''),
           e.reason, since(e.since)];
      for (const text of cells) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.appendChild(td);
      }
      tr.addEventListener('click', () => attach(e.node));
      body.appendChild(tr);
      const was = lastStates[e.node];
      if (e.state === 'paging' && was !== 'paging' && attachedNode !== e.node) ring(e);
      lastStates[e.node] = e.state;
    }
  }
  // A WebSocket that closed before it opened: the browser does not say
  // why, so the page asks the web console whether it refuses this page's
  // origin (a proxy without [web] url), and shows the answer and its fix.
  function whyRefused(otherwise) {
    fetch(base + 'refused?page=' + encodeURIComponent(location.origin + base),
          { cache: 'no-store' })
      .then((r) => (r.ok ? r.text() : ''))
      .catch(() => '')
      .then((text) => {
        // In a line of its own, the width of the screen: it is long.
        $('problem').textContent = text;
        $('problem').hidden = !text;
        if (!text && (!attachedNode || otherwise !== listLost)) say(otherwise);
      });
  }
  const listLost = konversoText('web.list.lost', 'the web console does not answer; trying again');
  function watchList() {
    const ws = new WebSocket(wsBase + 'ws/list', offered());
    let opened = false;
    ws.onmessage = (m) => {
      const msg = JSON.parse(m.data);
      if (msg.nodes) showList(msg.nodes);
      // The doors' directory could not be read: the list is the last one.
      $('stale').hidden = !msg.stale;
      $('stale').textContent = msg.stale
        ? konversoText('web.list.stale', 'Not up to date: {why}', { why: msg.stale }) : '';
    };
    ws.onclose = () => {
      // Refused at once: the pairing may be gone, or the origin refused;
      // the login says which.
      if (!opened) { login(watchList); return; }
      if (!attachedNode) say(listLost);
      setTimeout(watchList, 2000);
    };
    ws.onopen = () => {
      opened = true;
      $('problem').hidden = true;
      if (!attachedNode && $('state').textContent === listLost) say('');
    };
  }

  // ---- one node's console ----
  function fit() {
    if (!term) return;
    const screen = document.querySelector('#terminal .xterm-screen');
    if (!screen) return;
    const el = $('terminal');
    el.style.transform = '';
    const width = screen.offsetWidth, height = screen.offsetHeight;
    const scale = Math.min(1.5, $('frame').clientWidth / width);
    el.style.transform = 'scale(' + scale + ')';
    $('frame').style.height = Math.ceil(height * scale) + 'px';
  }
  function sendKeys(text) {
    if (consoleWs && consoleWs.readyState === WebSocket.OPEN) consoleWs.send(encoder.encode(text));
  }
  function clearMods() {
    for (const m in mods) mods[m] = false;
    document.querySelectorAll('[data-mod]').forEach((b) => b.classList.remove('armed'));
  }
  function functionKey(n) {
    const m = 1 + (mods.shift ? 1 : 0) + (mods.alt ? 2 : 0) + (mods.ctrl ? 4 : 0);
    clearMods();
    if (n <= 4) {
      const last = 'PQRS'[n - 1];
      return m > 1 ? '\x1b[1;' + m + last : '\x1bO' + last;
    }
    const code = { 5: 15, 6: 17, 7: 18, 8: 19, 9: 20, 10: 21 }[n];
    return '\x1b[' + code + (m > 1 ? ';' + m : '') + '~';
  }
  function leave(why) {
    if (term) { term.dispose(); term = null; }
    consoleWs = null;
    attachedNode = 0;
    playTone(0, 0);
    $('console').hidden = true;
    $('list').hidden = false;
    history.replaceState(null, '', base);
    document.title = 'konverso';
    say(why || '');
  }
  function attach(node) {
    if (attachedNode) return;
    attachedNode = node;
    document.title = konversoText('web.title.node', 'konverso: node {node}', { node });
    audioContext();
    $('list').hidden = true;
    $('console').hidden = false;
    say(konversoText('web.state.node', 'node {node}', { node }));
    history.replaceState(null, '', base + '?node=' + node);
    term = new Terminal({ cols: COLS, rows: ROWS, theme, scrollback: 0, fontSize: 16,
                          fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
                          drawBoldTextInBrightColors: true, allowProposedApi: false });
    term.open($('terminal'));
    fit();
    term.onData((data) => {
      if (mods.alt && data.length === 1) data = '\x1b' + data;
      clearMods();
      sendKeys(data);
    });
    term.focus();
    const ws = new WebSocket(wsBase + 'ws/node/' + node, offered());
    ws.binaryType = 'arraybuffer';
    consoleWs = ws;
    let ended = '';
    ws.onmessage = (m) => {
      if (typeof m.data !== 'string') {
        if (term) term.write(new Uint8Array(m.data));
        return;
      }
      const msg = JSON.parse(m.data);
      if (msg.tone) playTone(msg.tone[0], msg.tone[1]);
      if (msg.end !== undefined) ended = msg.end;
    };
    let opened = false;
    ws.onopen = () => { opened = true; };
    ws.onclose = () => {
      if (consoleWs !== ws) return;
      const lost = konversoText('web.console.lost', 'the connection was lost');
      leave(ended || lost);
      if (!opened && !ended) whyRefused(lost);
    };
  }

  // ---- the key bar ----
  document.querySelectorAll('#keys button').forEach((b) => {
    // The terminal keeps the focus (and a phone its keyboard).
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', () => {
      const d = b.dataset;
      if (d.mod) {
        mods[d.mod] = !mods[d.mod];
        b.classList.toggle('armed', mods[d.mod]);
        return;
      }
      if (d.fn) sendKeys(functionKey(Number(d.fn)));
      else if (d.alt) { clearMods(); sendKeys('\x1b' + d.alt); }
      else if (d.keys) { clearMods(); sendKeys(d.keys); }
    });
  });
  $('detach').addEventListener('click', () => {
    if (consoleWs && consoleWs.readyState === WebSocket.OPEN) consoleWs.send('detach');
  });
  window.addEventListener('resize', fit);

  if (window.Notification && Notification.permission === 'default') {
    const b = $('notify');
    b.hidden = false;
    b.addEventListener('click', () => Notification.requestPermission().then(() => { b.hidden = true; }));
  }

  // For a look from outside (the tests read the terminal's cells).
  window.konverso = { terminal: () => term, node: () => attachedNode, browser: () => browser };

  login(() => {
    watchList();
    if (wanted >= 1) attach(wanted);
  });
})();
