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
  let lastNodes = [];
  let listWs = null;
  // While the door says this console watches, its keys go nowhere.
  let watching = false;
  const encoder = new TextEncoder();

  function say(text) { $('state').textContent = text; }

  // ---- pairing ----
  const KEY = 'konverso-credential';
  let browser = '';
  function offered() {
    const credential = localStorage.getItem(KEY);
    return credential ? ['konverso', 'konverso-auth.' + credential] : ['konverso'];
  }
  // Why the web console refused this browser (ws/pair's answer), in words
  // for the sysop with what to do; the page is made to be read on a phone.
  function refused(why, days) {
    if (attachedNode) leave('');
    // An expired credential is kept: the page keeps saying why, and the
    // next link pairs the browser again under its name.
    if (why !== 'cannot keep' && why !== 'expired') localStorage.removeItem(KEY);
    const texts = {
      'expired': [konversoText('web.refused.expired_title', 'This browser\'s login has expired'),
                  konversoText('web.refused.expired', 'It was not used for {days} days, so the web console no longer knows it.').replace('{days}', String(days))],
      'used or expired': [konversoText('web.refused.title', 'This browser is not paired'),
                          konversoText('web.refused.link', 'The link was used already or has expired: a link opens once, within 5 minutes.')],
      'cannot keep': [konversoText('web.refused.failed_title', 'The pairing failed'),
                      konversoText('web.refused.failed', 'The web console cannot keep the pairing; its system log says why. Open a new link once it is mended.')],
    };
    const [title, text] = texts[why] ||
      [konversoText('web.refused.title', 'This browser is not paired'),
       konversoText('web.refused.none', 'This browser has no pairing, or it was forgotten.')];
    document.title = 'konverso: ' + title;
    $('list').hidden = true;
    $('console').hidden = true;
    $('refused').hidden = false;
    $('notify').hidden = true;
    $('refused-title').textContent = title;
    $('refused-why').textContent = text;
    $('refused-how').textContent = konversoText('web.refused.how', 'To pair it, open the link of the next page alert here, or run this on the BBS\'s machine as the web console\'s user and open the link it prints here within 5 minutes:');
    $('refused-name').textContent = konversoText('web.refused.name', 'DIR is the door\'s program directory, NAME how the system log will call this browser, for example phone.');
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
      if (!msg.browser) { refused(msg.refused, msg.days); return; }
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
  // Who is at a node's consoles, for the list and the role line.
  function consoles(e) {
    const parts = [];
    if (e.typist) parts.push(konversoText('web.types', '{who} types', { who: e.typist }));
    if (e.watchers === 1) parts.push(konversoText('web.one_watches', '1 watches'));
    else if (e.watchers > 1) {
      parts.push(konversoText('web.n_watch', '{n} watch', { n: e.watchers }));
    }
    return parts.join(', ');
  }
  function showList(nodes) {
    lastNodes = nodes;
    const body = $('nodes');
    body.replaceChildren();
    $('empty').hidden = nodes.length > 0;
    for (const e of nodes) {
      const tr = document.createElement('tr');
      tr.dataset.node = e.node;
      if (e.state === 'paging') tr.className = 'paging';
      const who = e.problem === undefined ? consoles(e) : '';
      const cells = e.problem !== undefined
        ? [String(e.node), '', e.problem, '', '']
        : [String(e.node), e.caller, stateText(e.state) + (who ? ' (' + who + ')' : ''),
           e.reason, since(e.since)];
      for (const text of cells) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.appendChild(td);
      }
      // Tapping the row attaches to type; the button only watches.
      const td = document.createElement('td');
      const watch = document.createElement('button');
      watch.type = 'button';
      watch.className = 'watch';
      watch.textContent = konversoText('web.watch', 'Watch');
      watch.setAttribute('aria-label',
                         konversoText('web.watch_node', 'Watch node {node}', { node: String(e.node) }));
      watch.addEventListener('click', (ev) => { ev.stopPropagation(); attach(e.node, true); });
      td.appendChild(watch);
      tr.appendChild(td);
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
  // Without the web console the rows are what it said last: marked so,
  // until it is back and sends the list of now.
  let lostSince = 0;
  function listStale() {
    if (!lostSince) lostSince = Date.now();
    if (!$('nodes').children.length) return;
    $('list').classList.add('stale');
    $('stale').textContent = konversoText('web.list.lost_since',
      'Not up to date: the web console does not answer since {time}; trying again')
      .replace('{time}', new Date(lostSince).toLocaleTimeString());
    $('stale').hidden = false;
  }
  function watchList() {
    const ws = new WebSocket(wsBase + 'ws/list', offered());
    listWs = ws;
    let opened = false;
    ws.onmessage = (m) => {
      const msg = JSON.parse(m.data);
      if (msg.nodes) { showList(msg.nodes); showRole(); }
      if (msg.messages) konversoMessages.show(msg, (upto) => ws.send('read ' + upto));
      if (msg.unmarked !== undefined) konversoMessages.unmarked(msg.unmarked);
      if (msg.nodes) showList(msg.nodes);
      $('list').classList.remove('stale');
      lostSince = 0;
      // The doors' directory could not be read: the list is the last one.
      $('stale').hidden = !msg.stale;
      $('stale').textContent = msg.stale
        ? konversoText('web.list.stale', 'Not up to date: {why}', { why: msg.stale }) : '';
    };
    ws.onclose = () => {
      listStale();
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
  // The terminal scaled to the room it has, in width and in height; on a
  // low screen (a phone turned sideways) the key bar stands beside it.
  const beside = window.matchMedia('(orientation: landscape) and (max-height: 600px)');
  function fit() {
    if (!term) return;
    const screen = document.querySelector('#terminal .xterm-screen');
    if (!screen) return;
    const el = $('terminal');
    el.style.transform = '';
    const width = screen.offsetWidth, height = screen.offsetHeight;
    // The layout viewport: a phone that zooms out for a page wider than
    // the screen (for a moment, while the terminal grows) makes
    // window.innerHeight larger.
    const view = document.documentElement;
    // From the terminal's top: the line that says who types may be above it.
    const top = $('frame').getBoundingClientRect().top + window.scrollY;
    const room = Math.max(0, view.clientHeight - top);
    let scale;
    if (beside.matches) {
      // At least a bar of six keys of 48 pixels beside it.
      const keys = Math.max(300, view.clientWidth * 0.3);
      scale = Math.min(1.5, (view.clientWidth - keys) / width, room / height);
      $('keys').style.height = room + 'px';
      $('frame').style.width = Math.ceil(width * scale) + 'px';
    } else {
      $('keys').style.height = '';
      $('frame').style.width = '';
      // The height counts too, down to half size (a browser that makes
      // the page lower for the phone's keyboard scrolls it instead).
      const across = $('frame').clientWidth / width;
      scale = Math.min(1.5, across, Math.max((room - $('keys').offsetHeight) / height,
                                             Math.min(across, 0.5)));
    }
    el.style.transform = 'scale(' + scale + ')';
    $('frame').style.height = Math.ceil(height * scale) + 'px';
  }
  // The line above the terminal: whether this console types, and who does.
  function showRole() {
    if (!attachedNode) return;
    const e = lastNodes.find((n) => n.node === attachedNode) || {};
    $('role').hidden = false;
    $('console').classList.toggle('watching', watching);
    $('take').hidden = !watching;
    $('role-text').textContent = watching
      ? konversoText('web.you_watch', 'You are watching; {who} types.', { who: e.typist || konversoText('web.nobody', 'nobody') })
      : konversoText('web.you_type', 'You type.');
    if (typeof konversoChat !== 'undefined') {
      konversoChat.watching(watching);
      konversoChat.fit();
    }
  }
  function sendKeys(text) {
    if (watching) return;
    if (consoleWs && consoleWs.readyState === WebSocket.OPEN) consoleWs.send(encoder.encode(text));
  }
  const readerKey = 'konverso-screen-reader';
  function screenReader(on) {
    try { localStorage.setItem(readerKey, on ? '1' : '0'); } catch (e) { /* kept for this page */ }
    if (term) term.options.screenReaderMode = on;
    keyBar.reader(on);
  }
  const keyBar = konversoKeyBar($('keys'), sendKeys, () => {
    if (consoleWs && consoleWs.readyState === WebSocket.OPEN) consoleWs.send('detach');
  }, screenReader);
  keyBar.reader(localStorage.getItem(readerKey) === '1');

  let again = null;  // the timer of the next try to attach again
  function leave(why) {
    if (typeof konversoChat !== 'undefined') konversoChat.left();
    if (term) { term.dispose(); term = null; }
    if (again) { clearTimeout(again); again = null; }
    consoleWs = null;
    attachedNode = 0;
    watching = false;
    $('role').hidden = true;
    $('console').classList.remove('watching');
    keyBar.dismiss();
    playTone(0, 0);
    $('console').hidden = true;
    $('console').classList.remove('lost');
    $('list').hidden = false;
    history.replaceState(null, '', base);
    document.title = 'konverso';
    say(why || '');
  }
  function attach(node, watch) {
    if (attachedNode) return;
    attachedNode = node;
    // Until the door says otherwise: a watch watches, an attach types.
    watching = !!watch;
    document.title = konversoText('web.title.node', 'konverso: node {node}', { node });
    audioContext();
    $('list').hidden = true;
    $('console').hidden = false;
    say(konversoText('web.state.node', 'node {node}', { node }));
    history.replaceState(null, '', base + '?node=' + node);
    term = new Terminal({ cols: COLS, rows: ROWS, theme, scrollback: 0, fontSize: 16,
                          fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
                          drawBoldTextInBrightColors: true, allowProposedApi: false,
                          screenReaderMode: localStorage.getItem(readerKey) === '1' });
    term.open($('terminal'));
    fit();
    term.onData((data) => keyBar.typed(data));
    term.focus();
    showRole();
    connect(node, false);
  }
  // The node's WebSocket. One that is lost without the door's word (the
  // network, or the web console went away) is opened again until it is
  // back; the door then draws its screen anew. A node whose door ended
  // meanwhile says so, and the list comes back.
  function connect(node, reattach) {
    // As the door saw it last: a watcher watches again, a typist types.
    again = null;
    const ws = new WebSocket(wsBase + (watching ? 'ws/watch/' : 'ws/node/') + node, offered());
    ws.binaryType = 'arraybuffer';
    consoleWs = ws;
    // The chat view (chat_view.js) beside the terminal, on the same socket.
    if (typeof konversoChat !== 'undefined') {
      konversoChat.attached(sendKeys, () => {
        if (consoleWs === ws && ws.readyState === WebSocket.OPEN) ws.send('detach');
      }, () => { fit(); if (term) term.focus(); }, () => {
        // The screen's rows as text, for what the door's status line says.
        if (!term) return '';
        const b = term.buffer.active;
        let rows = '';
        for (let y = 0; y < term.rows; y++) rows += b.getLine(b.viewportY + y).translateToString(true) + '\n';
        return rows;
      });
    }
    let ended = '';
    let opened = false;
    ws.onmessage = (m) => {
      if (typeof m.data !== 'string') {
        if (!term) return;
        // Attached again: the door draws the whole screen.
        if ($('console').classList.contains('lost')) {
          term.reset();
          $('console').classList.remove('lost');
          say(konversoText('web.state.node', 'node {node}', { node }));
        }
        term.write(new Uint8Array(m.data));
        return;
      }
      const msg = JSON.parse(m.data);
      if (msg.tone) playTone(msg.tone[0], msg.tone[1]);
      if (msg.role) { watching = msg.role === 'watcher'; showRole(); }
      if ((msg.chat || msg.pictures) && typeof konversoChat !== 'undefined') konversoChat.message(msg);
      if (msg.end !== undefined) ended = msg.end;
    };
    ws.onopen = () => { opened = true; };
    ws.onclose = () => {
      if (consoleWs !== ws) return;
      consoleWs = null;
      if (ended) {
        leave(!$('console').classList.contains('lost') ? ended
          : konversoText('web.node_ended_meanwhile', 'the door on node {node} ended while the connection was lost ({why})')
            .replace('{node}', node).replace('{why}', () => ended));
        return;
      }
      $('console').classList.add('lost');
      const lost = konversoText('web.node_lost', 'node {node}: the connection was lost; attaching again')
        .replace('{node}', node);
      // Refused at once: the pairing may have ended meanwhile (forgotten,
      // expired), or the web console refuses this page's origin; the login
      // says which.
      if (!opened && !reattach) login(() => whyRefused(lost)); else say(lost);
      playTone(0, 0);
      again = setTimeout(() => connect(node, true), 2000);
    };
  }
  // Back on the network: the next try at once.
  window.addEventListener('online', () => {
    if (!again) return;
    clearTimeout(again);
    connect(attachedNode, true);
  });
  $('take').addEventListener('click', () => {
    if (consoleWs && consoleWs.readyState === WebSocket.OPEN) consoleWs.send('take');
  });
  window.addEventListener('resize', fit);
  if (window.ResizeObserver) {
    const above = new ResizeObserver(fit);
    above.observe(document.querySelector('header'));
    above.observe($('problem'));
    above.observe($('role'));
  }

  if (window.Notification && Notification.permission === 'default') {
    const b = $('notify');
    b.hidden = false;
    b.addEventListener('click', () => Notification.requestPermission().then(() => { b.hidden = true; }));
  }

  // For a look from outside (the tests read the terminal's cells).
  window.konverso = { terminal: () => term, node: () => attachedNode, browser: () => browser,
                      watching: () => watching };

  login(() => {
    watchList();
    if (wanted >= 1) attach(wanted);
  });
})();
