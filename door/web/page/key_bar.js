// The screen view's key bar: every sysop key of the door and its kit, for a
// phone's keyboard that has no Esc, Alt, F keys or arrows, and Ctrl, Shift
// and Alt to arm for the next tapped F key or the next typed letter (Ctrl
// then c sends 3, as a PC keyboard's Ctrl-C does).
//
// The keys that end the door (Esc ends the chat or declines the page, the
// kit's Alt-Q ends the door) ask first on a touch screen, however they
// come: a mistap there sends the caller back to the BBS. A keyboard's Esc
// on a desktop goes at once.
'use strict';

// The keys as the door's console socket takes them: the bytes an xterm
// sends for the PC key (Alt as an Esc in front, F keys and arrows as
// their sequences). `line` starts a line of its own when the bar stands
// beside the terminal; `label` is what the button shows, `what` what it
// does (its title, and what a screen reader says). A function, so that
// the texts are the board's, loaded by then.
function konversoKeyRows() {
  const digits = (n) => (text) => text.replace('{n}', n).replace('{template}', n || 10);
  return [
    { line: true, keys: [
      { id: 'key-c', keys: 'c', cls: 'answer',
        label: konversoText('web.key_c', 'C chat'),
        what: konversoText('web.key_c_what', 'answer the page: chat') },
      { id: 'key-a', keys: 'a', cls: 'answer',
        label: konversoText('web.key_a', 'A abort'),
        what: konversoText('web.key_a_what', 'decline the page') },
      { id: 'key-ctrl-c', keys: '\x03',
        label: konversoText('web.key_ctrl_c', 'Ctrl-C'),
        what: konversoText('web.key_ctrl_c_what', 'clear your own window') },
      { id: 'key-ctrl-r', keys: '\x12',
        label: konversoText('web.key_ctrl_r', 'Ctrl-R'),
        what: konversoText('web.key_ctrl_r_what', 'send the screen to the caller again') },
      { id: 'key-alt-c', keys: '\x1bc',
        label: konversoText('web.key_alt_c', 'Alt-C'),
        what: konversoText('web.key_alt_c_what', 'draw the chat screen anew') },
      { id: 'key-alt-r', keys: '\x1br',
        label: konversoText('web.key_alt_r', 'Alt-R'),
        what: konversoText('web.key_alt_r_what', 'send the screen to the caller again') },
    ] },
    { line: true, keys: [
      { mod: 'ctrl',
        label: konversoText('web.key_ctrl', 'Ctrl'),
        what: konversoText('web.key_ctrl_what', 'Ctrl for the next key or typed letter') },
      { mod: 'shift',
        label: konversoText('web.key_shift', 'Shift'),
        what: konversoText('web.key_shift_what', 'Shift for the next F key') },
      { mod: 'alt',
        label: konversoText('web.key_alt', 'Alt'),
        what: konversoText('web.key_alt_what', 'Alt for the next key or typed letter') },
      { id: 'reader',
        label: konversoText('web.key_reader', 'Reader'),
        what: konversoText('web.key_reader_what', 'the terminal\'s screen reader mode') },
      { id: 'key-esc', keys: '\x1b', cls: 'ends', label: konversoText('web.key_esc', 'Esc end'),
        what: konversoText('web.key_esc_what', 'Esc: end the chat (or decline the page)') },
      { id: 'detach',
        label: konversoText('web.key_detach', 'Detach'),
        what: konversoText('web.key_detach_what', 'leave the door running without this console') },
    ] },
    { line: true, keys: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((n) => ({
      fn: n,
      label: digits(n)(konversoText('web.key_fn', 'F{n}')),
      what: digits(n)(konversoText('web.key_fn_what', 'F{n} (Ctrl, Shift or Alt first: a picture)')),
    })) },
    { line: true, keys: [1, 2, 3, 4, 5, 6, 7, 8, 9, 0].map((n) => ({
      id: 'key-alt-' + n, keys: '\x1b' + n,
      label: digits(n)(konversoText('web.key_alt_digit', 'A-{n}')),
      what: digits(n)(konversoText('web.key_alt_digit_what', 'Alt-{n}: template {template}')),
    })) },
    { line: true, keys: [
      { id: 'key-alt-minus', keys: '\x1b-',
        label: konversoText('web.key_alt_minus', 'A--'),
        what: konversoText('web.key_alt_minus_what', 'Alt-minus: the next template') },
      { id: 'key-alt-equals', keys: '\x1b=',
        label: konversoText('web.key_alt_equals', 'A-='),
        what: konversoText('web.key_alt_equals_what', 'Alt-=: the template before') },
      { id: 'key-alt-t', keys: '\x1bt', label: konversoText('web.key_alt_t', 'A-T'),
        what: konversoText('web.key_alt_t_what', 'Alt-T: a template by its number (three digits)') },
      { id: 'key-alt-a', keys: '\x1ba',
        label: konversoText('web.key_alt_a', 'A-A'),
        what: konversoText('web.key_alt_a_what', 'Alt-A: read two digits') },
      { id: 'key-alt-m', keys: '\x1bm',
        label: konversoText('web.key_alt_m', 'A-M'),
        what: konversoText('web.key_alt_m_what', 'Alt-M: a new word to replace') },
      { id: 'key-alt-s', keys: '\x1bs',
        label: konversoText('web.key_alt_s', 'A-S'),
        what: konversoText('web.key_alt_s_what', 'Alt-S: the chat statistics') },
      { id: 'key-alt-h', keys: '\x1bh',
        label: konversoText('web.key_alt_h', 'A-H'),
        what: konversoText('web.key_alt_h_what', 'Alt-H: the help screen') },
      { id: 'key-alt-q', keys: '\x1bq', cls: 'ends',
        label: konversoText('web.key_alt_q', 'A-Q'),
        what: konversoText('web.key_alt_q_what', 'Alt-Q: end the door') },
    ] },
    { keys: [
      { id: 'key-up', keys: '\x1b[A',
        label: konversoText('web.key_up', 'Up +1'),
        what: konversoText('web.key_up_what', 'Up: a minute more for the caller') },
      { id: 'key-down', keys: '\x1b[B',
        label: konversoText('web.key_down', 'Dn -1'),
        what: konversoText('web.key_down_what', 'Down: a minute less for the caller') },
      { id: 'key-ctrl-pgup', keys: '\x1b[5;5~',
        label: konversoText('web.key_ctrl_pgup', 'C-PgUp'),
        what: konversoText('web.key_ctrl_pgup_what', 'Ctrl-PgUp: a minute more, after a page') },
      { id: 'key-ctrl-pgdn', keys: '\x1b[6;5~',
        label: konversoText('web.key_ctrl_pgdn', 'C-PgDn'),
        what: konversoText('web.key_ctrl_pgdn_what', 'Ctrl-PgDn: a minute less, after a page') },
    ] },
  ];
}

// Builds the bar into `bar`. `send(text)` sends keys to the door,
// `detach()` leaves it; `reader(on)` switches the terminal's screen reader
// mode. Returns what the terminal needs: typed(data) for what the phone's
// keyboard typed, reader(on) to show the mode, dismiss() when the node is
// left.
function konversoKeyBar(bar, send, detach, reader) {
  const mods = { ctrl: false, shift: false, alt: false };
  const touch = window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;

  function clearMods() {
    for (const m in mods) mods[m] = false;
    bar.querySelectorAll('[data-mod]').forEach((b) => {
      b.classList.remove('armed');
      b.setAttribute('aria-pressed', 'false');
    });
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
  // The armed Ctrl and Alt on the first typed character: Ctrl makes a
  // letter (and @ [ \ ] ^ _) its control code, Alt puts an Esc in front.
  function modified(data) {
    let first = data.charAt(0);
    if (mods.ctrl && /^[a-zA-Z@[\\\]^_]$/.test(first)) {
      first = String.fromCharCode(first.toUpperCase().charCodeAt(0) & 0x1f);
    }
    if (mods.alt && first) first = '\x1b' + first;
    clearMods();
    return first + data.slice(1);
  }

  // ---- the keys that end the door, asked on a touch screen ----
  const ask = document.createElement('div');
  ask.id = 'confirm';
  ask.setAttribute('role', 'alertdialog');
  ask.setAttribute('aria-labelledby', 'confirm-text');
  ask.hidden = true;
  const question = document.createElement('p');
  question.id = 'confirm-text';
  // Said at once by a screen reader, as the focus stays on the terminal.
  question.setAttribute('role', 'alert');
  const yes = document.createElement('button');
  yes.id = 'confirm-yes';
  yes.type = 'button';
  const no = document.createElement('button');
  no.id = 'confirm-no';
  no.type = 'button';
  no.textContent = konversoText('web.confirm_no', 'Cancel');
  ask.append(question, yes, no);
  document.body.appendChild(ask);
  let waiting = null;
  function dismiss() {
    ask.hidden = true;
    waiting = null;
  }
  [yes, no].forEach((b) => b.addEventListener('mousedown', (e) => e.preventDefault()));
  yes.addEventListener('click', () => {
    const keys = waiting;
    dismiss();
    if (keys !== null) send(keys);
  });
  no.addEventListener('click', dismiss);
  function endsTheDoor(keys) {
    if (keys === '\x1b') {
      return konversoText('web.confirm_esc',
                          'Esc ends the chat (or declines the page), and the caller goes back to the BBS.');
    }
    if (keys === '\x1bq' || keys === '\x1bQ') {
      return konversoText('web.confirm_alt_q', 'Alt-Q ends the door, and the caller goes back to the BBS.');
    }
    return '';
  }
  function sendOrAsk(keys) {
    const why = touch ? endsTheDoor(keys) : '';
    if (!why) { send(keys); return; }
    waiting = keys;
    question.textContent = why;
    yes.textContent = keys === '\x1b' ? konversoText('web.confirm_esc_yes', 'End the chat')
                                      : konversoText('web.confirm_alt_q_yes', 'End the door');
    ask.hidden = false;
  }

  // ---- the buttons ----
  let readerButton = null;
  for (const row of konversoKeyRows()) {
    const div = document.createElement('div');
    div.className = 'row' + (row.line ? ' line' : '');
    for (const k of row.keys) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = k.label;
      b.title = k.what;
      b.setAttribute('aria-label', b.textContent + ': ' + b.title);
      if (k.id) b.id = k.id;
      if (k.cls) b.className = k.cls;
      if (k.mod) {
        b.dataset.mod = k.mod;
        b.setAttribute('aria-pressed', 'false');
      }
      if (k.fn) b.dataset.fn = k.fn;
      if (k.keys !== undefined) b.dataset.keys = k.keys;
      // The terminal keeps the focus (and a phone its keyboard).
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', () => {
        if (k.mod) {
          mods[k.mod] = !mods[k.mod];
          b.classList.toggle('armed', mods[k.mod]);
          b.setAttribute('aria-pressed', String(mods[k.mod]));
        } else if (k.fn) {
          send(functionKey(k.fn));
        } else if (k.keys !== undefined) {
          // A one-letter key takes the armed Ctrl or Alt (Alt, then C chat:
          // Alt-C); the others are whole keys already.
          if (k.keys.length === 1) {
            sendOrAsk(modified(k.keys));
          } else {
            clearMods();
            sendOrAsk(k.keys);
          }
        } else if (k.id === 'detach') {
          clearMods();
          detach();
        } else if (k.id === 'reader') {
          reader(b.getAttribute('aria-pressed') !== 'true');
        }
      });
      if (k.id === 'reader') {
        readerButton = b;
        b.setAttribute('aria-pressed', 'false');
      }
      div.appendChild(b);
    }
    bar.appendChild(div);
  }

  return {
    typed(data) { sendOrAsk(modified(data)); },
    reader(on) {
      readerButton.setAttribute('aria-pressed', String(on));
      readerButton.classList.toggle('armed', on);
    },
    dismiss() { dismiss(); clearMods(); },
  };
}
