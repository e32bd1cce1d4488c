// The chat view of the web console's page: the chat as lines ("Speaker:
// text"), in the browser's own text size, with an input line and the
// sysop's buttons at the bottom, inside the visible part of the screen
// (above a phone's on-screen keyboard). It is the default on a narrow
// screen; the screen view (the terminal) is one tap away, and the view
// chosen last is the one this browser opens next.
//
// What the door says comes as {"chat":{kind, who, text, cells}} messages
// (the chat as lines, door/web/page_sessions.h) and goes in as text only,
// never as markup. The lines that are over are a live region (role="log"):
// a screen reader reads each once it has ended, with its speaker; the line
// being typed is shown below it and is not read letter by letter.
//
// The input line sends each change as typed: from what the door has of the
// line (what was sent since the last Enter) and the field's new value, the
// Backspaces and letters that turn one into the other. A phone keyboard's
// composition, its autocorrection and a word it replaces all come to that,
// so the door gets the keys that give the final text.
'use strict';

const konversoChat = (function () {
  const $ = (id) => document.getElementById(id);
  const NARROW = 700;  // CSS px: below, the chat view is the default
  const VIEW_KEY = 'konverso-view';  // the view chosen last: chat | screen
  let send = null;     // key bytes for the door
  let detach = null;
  let showScreen = null;  // called when the screen view is shown
  let screenText = () => '';  // the door's screen as text
  const names = { S: '', C: '', F: '' };
  const open = {};        // a speaker's line being typed, by who
  let order = [];         // the speakers of the open lines, oldest first
  let sent = '';          // what the door has of the input line
  let paging = false;
  let composing = false;
  let enterPending = false;  // Enter came while a word was being composed
  const typed = [];       // the last keys sent, for a look from outside

  function chars(s) { return Array.from(s); }

  function speaker(who) {
    if (names[who]) return names[who];
    return who === 'S' ? konversoText('web.chat_sysop', 'Sysop')
      : who === 'C' ? konversoText('web.chat_caller', 'Caller') : konversoText('web.chat_field', 'Field');
  }

  // ---- the lines ----
  function entry(text, kind) {
    const log = $('chat-log');
    const p = document.createElement('p');
    p.className = kind || 'said';
    p.textContent = text;
    log.appendChild(p);
    // Bounded: the oldest lines go.
    while (log.childElementCount > 2000) log.firstElementChild.remove();
    scrollDown();
  }
  function notice(text) { entry(text, 'notice'); }
  function scrollDown() {
    const s = $('chat-scroll');
    s.scrollTop = s.scrollHeight;
  }
  function drawTyping() {
    const box = $('chat-typing');
    box.replaceChildren();
    for (const who of order) {
      const p = document.createElement('p');
      p.className = 'typing who-' + who;
      p.textContent = speaker(who) + ': ' + open[who].join('');
      box.appendChild(p);
    }
    scrollDown();
  }
  function lineOf(who) {
    if (!open[who]) { open[who] = []; order.push(who); }
    return open[who];
  }
  function endLine(who) {
    if (!open[who]) return;
    const text = open[who].join('');
    delete open[who];
    order = order.filter((w) => w !== who);
    if (text.trim() !== '') entry(speaker(who) + ': ' + text);
  }
  function endAll() { for (const who of [...order]) endLine(who); }
  function takeBack(line, cells) { line.splice(Math.max(0, line.length - cells), cells); }

  const outcomes = {
    answered: () => konversoText('web.chat_page_answered', 'The sysop answered the page.'),
    abandoned: () => konversoText('web.chat_page_abandoned', 'The caller gave up paging.'),
    unanswered: () => konversoText('web.chat_page_unanswered', 'Nobody answered the page.'),
    aborted: () => konversoText('web.chat_page_aborted', 'The sysop aborted the page.'),
  };

  function chatEvent(e) {
    const who = e.who;
    const text = typeof e.text === 'string' ? e.text : '';
    switch (e.kind) {
      case 'W':
        if (who in names) names[who] = text;
        break;
      case 'K':
        lineOf(who).push(...chars(text));
        break;
      case 'B':
        takeBack(lineOf(who), Number(e.cells) || 0);
        break;
      case 'R': {
        const line = lineOf(who);
        takeBack(line, Number(e.cells) || 0);
        line.push(...chars(text));
        break;
      }
      case 'N':
        lineOf(who);
        endLine(who);
        break;
      case 'M':
        if (text.trim() !== '') notice(text);
        break;
      case 'S':
        endAll();
        notice(konversoText('web.chat_begins', 'The chat begins.'));
        notice(konversoText('web.chat_sysop_here', '{name} is here.').replace('{name}', speaker('S')));
        setPaging(false);
        break;
      case 'E':
        endAll();
        notice(konversoText('web.chat_over', 'The chat is over.'));
        setPaging(false);
        break;
      case 'P':
        notice(konversoText('web.chat_pages', '{name} pages the sysop: {reason}')
          .replace('{name}', speaker('C')).replace('{reason}', text));
        setPaging(true);
        break;
      case 'O':
        notice(outcomes[text] ? outcomes[text]() : text);
        setPaging(false);
        break;
      case 'I':
        notice(konversoText('web.chat_picture', 'Picture shown: {name}').replace('{name}', text));
        break;
      case 'A':
        // The chat so far comes again (this page was too slow to take
        // some of it): what is shown goes, and the lines follow anew.
        forget();
        break;
      default:
        return;  // a later version's event
    }
    drawTyping();
  }

  function setPaging(on) {
    paging = on;
    $('chat-answer').hidden = !on;
    $('chat-abort').hidden = !on;
  }

  // ---- the picture keys: Ctrl-, Shift- and Alt-F1..F10 ----
  function functionKey(n, m) {
    if (n <= 4) return '\x1b[1;' + m + 'PQRS'[n - 1];
    return '\x1b[' + { 5: 15, 6: 17, 7: 18, 8: 19, 9: 20, 10: 21 }[n] + ';' + m + '~';
  }
  function pictureKey(n) {
    const group = Math.floor((n - 1) / 10);  // Ctrl, Shift, Alt
    return functionKey(((n - 1) % 10) + 1, [5, 2, 3][group]);
  }
  function pictures(list) {
    const box = $('chat-pictures');
    box.replaceChildren();
    for (const p of list) {
      const n = Number(p.n);
      if (!(n >= 1 && n <= 30) || typeof p.name !== 'string') continue;
      const b = button(p.name.trim(), () => { press(pictureKey(n)); togglePanel(null); });
      b.dataset.picture = n;
      b.disabled = watching;
      box.appendChild(b);
    }
    $('chat-show-pictures').hidden = box.childElementCount === 0;
  }
  function button(text, act) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    keepFocus(b);
    b.addEventListener('click', act);
    return b;
  }
  function keepFocus(b) {
    // The input line keeps the focus (and a phone its keyboard).
    b.addEventListener('mousedown', (e) => e.preventDefault());
  }
  function templates() {
    const box = $('chat-templates');
    box.replaceChildren();
    for (let n = 1; n <= 10; ++n) {
      box.appendChild(button(konversoText('web.chat_template', 'Template {n}').replace('{n}', n),
                             () => { press('\x1b' + (n % 10)); togglePanel(null); }));
    }
    box.appendChild(button(konversoText('web.chat_template_prev', 'Previous template'),
                           () => { press('\x1b='); togglePanel(null); }));
    box.appendChild(button(konversoText('web.chat_template_next', 'Next template'),
                           () => { press('\x1b-'); togglePanel(null); }));
  }
  // The caller's time is on Up and Down until a page moves it to Ctrl-PgUp
  // and Ctrl-PgDn (so that the arrows reach the page's field): the door's
  // status line says which. Hidden (F10), it is most likely the latter.
  function timeKey(more) {
    const arrows = /\bUp\/Dn time\b/.test(screenText());
    if (arrows) return more ? '\x1b[A' : '\x1b[B';
    return more ? '\x1b[5;5~' : '\x1b[6;5~';
  }
  function togglePanel(id) {
    for (const p of ['chat-pictures', 'chat-templates', 'chat-confirm']) {
      $(p).hidden = p !== id || !$(p).hidden;
    }
    fitViewport();
  }
  function toDoor(keys) {
    if (!send) return;
    send(keys);
    typed.push(keys);
    if (typed.length > 500) typed.shift();
  }
  function press(keys) {
    // What the field holds was sent already; it stays the line's.
    toDoor(keys);
  }

  // ---- the input line ----
  // The Backspaces and letters that turn `from` into `to` (code points).
  function edit(from, to) {
    const a = chars(from), b = chars(to);
    let same = 0;
    while (same < a.length && same < b.length && a[same] === b[same]) ++same;
    return '\b'.repeat(a.length - same) + b.slice(same).join('');
  }
  function sync() {
    const field = $('chat-input');
    const value = field.value;
    const keys = edit(sent, value);
    sent = value;
    if (keys) toDoor(keys);
  }
  function enter() {
    sync();
    toDoor('\r');
    $('chat-input').value = '';
    sent = '';
  }
  function wireInput() {
    const field = $('chat-input');
    field.addEventListener('compositionstart', () => { composing = true; });
    field.addEventListener('compositionend', () => {
      composing = false;
      sync();
      // Enter pressed on a word being composed: the word first, then the
      // line ends (clearing the field before would bring the word back).
      if (enterPending) { enterPending = false; enter(); }
    });
    // Every change, composed or not: the letters of a word being composed
    // go as they appear, a replaced word as Backspaces and its new letters.
    field.addEventListener('input', sync);
    field.addEventListener('beforeinput', (e) => {
      if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') {
        e.preventDefault();
        enter();
      }
    });
    field.addEventListener('keydown', (e) => {
      if (e.isComposing || composing) {
        if (e.key === 'Enter') enterPending = true;
        return;
      }
      if (e.key === 'Enter') {
        e.preventDefault();
        enter();
      } else if (e.key === 'Backspace' && field.value === '' && sent === '') {
        // Nothing of this line is in the field: the door's line goes back.
        e.preventDefault();
        toDoor('\b');
      }
    });
  }

  // ---- the layout: inside the visual viewport ----
  function fitViewport() {
    const view = $('chat-view');
    if (!view || view.hidden || !document.body.classList.contains('chat-mode')) return;
    const vv = window.visualViewport;
    // Below the header, and below the line that says who types.
    const role = $('role');
    const above = role && !role.hidden ? role : document.querySelector('header');
    const top = Math.max(0, above.getBoundingClientRect().bottom);
    const visibleTop = vv ? vv.offsetTop : 0;
    const visibleBottom = vv ? vv.offsetTop + vv.height : window.innerHeight;
    const from = Math.max(top, visibleTop);
    view.style.top = from + 'px';
    view.style.height = Math.max(0, visibleBottom - from) + 'px';
    scrollDown();
  }

  function chatMode(on) {
    document.body.classList.toggle('chat-mode', on);
    $('console').classList.toggle('chat', on);
    $('chat-view').hidden = !on;
    const toggle = $('view-toggle');
    toggle.hidden = false;
    toggle.textContent = on ? konversoText('web.view_screen', 'Screen view') : konversoText('web.view_chat', 'Chat view');
    if (on) {
      fitViewport();
      if (!watching) $('chat-input').focus();
    } else if (showScreen) {
      showScreen();
    }
  }

  // The lines shown, and the speakers' names.
  function forget() {
    $('chat-log').replaceChildren();
    $('chat-typing').replaceChildren();
    for (const w in names) names[w] = '';
    for (const w of order) delete open[w];
    order = [];
  }

  // While this console watches, its keys reach nobody: the input line and
  // the buttons that send keys are off (the role line above offers to take
  // the keyboard); detaching and the screen view stay.
  let watching = false;
  function setWatching(on) {
    on = !!on;
    if (on === watching) return;
    watching = on;
    const field = $('chat-input');
    field.disabled = on;
    field.placeholder = on
      ? konversoText('web.chat_watching', 'You are watching: take the keyboard to type')
      : konversoText('web.chat_placeholder', 'Type here; Enter sends the line');
    // What the field held was the other typist's business; this line starts empty.
    field.value = '';
    sent = '';
    enterPending = false;
    document.querySelectorAll('#chat-view button').forEach((b) => {
      if (b.id !== 'chat-detach') b.disabled = on;
    });
    if (on) togglePanel(null);
    $('chat-view').classList.toggle('watching', on);
    // The keyboard taken in the chat view: its input line is where to type.
    if (!on && document.body.classList.contains('chat-mode')) field.focus();
  }

  function reset() {
    forget();
    sent = '';
    enterPending = false;
    $('chat-input').value = '';
    setPaging(false);
    togglePanel(null);
    pictures([]);
  }

  function init() {
    document.querySelectorAll('#chat-view [data-text]').forEach((el) => {
      el.textContent = konversoText(el.dataset.text, el.textContent);
    });
    $('chat-log').setAttribute('aria-label', konversoText('web.chat_log', 'Chat'));
    $('chat-input').setAttribute('aria-label', konversoText('web.chat_input', 'Your words'));
    $('chat-input').placeholder = konversoText('web.chat_placeholder', 'Type here; Enter sends the line');
    wireInput();
    templates();
    [['chat-answer', () => press('c')], ['chat-abort', () => press('a')],
     ['chat-more', () => press(timeKey(true))], ['chat-less', () => press(timeKey(false))],
     ['chat-show-pictures', () => togglePanel('chat-pictures')],
     ['chat-show-templates', () => togglePanel('chat-templates')],
     ['chat-end', () => togglePanel('chat-confirm')],
     ['chat-end-yes', () => { togglePanel(null); press('\x1b'); }],
     ['chat-end-no', () => togglePanel(null)],
     ['chat-detach', () => { if (detach) detach(); }],
     ['view-toggle', () => {
       const chat = !document.body.classList.contains('chat-mode');
       localStorage.setItem(VIEW_KEY, chat ? 'chat' : 'screen');
       chatMode(chat);
     }],
    ].forEach(([id, act]) => { keepFocus($(id)); $(id).addEventListener('click', act); });
    if (window.visualViewport) {
      window.visualViewport.addEventListener('resize', fitViewport);
      window.visualViewport.addEventListener('scroll', fitViewport);
    }
    window.addEventListener('resize', fitViewport);
  }

  document.addEventListener('DOMContentLoaded', init);
  if (document.readyState !== 'loading') init();

  return {
    // Lays the view out again (the line above it came or went).
    fit: fitViewport,
    // A node's console opened: `keys` sends key bytes, `leave` detaches,
    // `screen` is called when the screen view is shown (to fit it), `text`
    // gives the door's screen as text.
    attached(keys, leave, screen, text) {
      send = keys;
      detach = leave;
      showScreen = screen;
      screenText = text || (() => '');
      reset();
      // The view the sysop chose last in this browser, else the chat view
      // on a narrow screen, where 80 columns are too small to read.
      const chosen = localStorage.getItem(VIEW_KEY);
      chatMode(chosen ? chosen === 'chat' : window.innerWidth < NARROW);
    },
    left() {
      send = null;
      detach = null;
      document.body.classList.remove('chat-mode');
      setWatching(false);
      $('console').classList.remove('chat');
      $('chat-view').hidden = true;
      $('view-toggle').hidden = true;
    },
    // A text message of the node's WebSocket.
    message(msg) {
      if (msg.chat && typeof msg.chat === 'object') chatEvent(msg.chat);
      if (Array.isArray(msg.pictures)) pictures(msg.pictures);
    },
    // Whether this console watches (its keys reach nobody) or types.
    watching: setWatching,
    chatShown: () => document.body.classList.contains('chat-mode'),
    // The keys sent lately, oldest first (the tests compare them).
    typed: () => typed,
    paging: () => paging,
  };
})();
