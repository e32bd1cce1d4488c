// The messages callers left when the sysop did not take their page, on the
// list page: the unread ones, oldest first, and a button that marks read
// what is shown (one that comes after stays unread). Every text a caller
// typed goes in as text (textContent), never as markup; the web console has
// made its control bytes look-alikes already.
'use strict';

const konversoMessages = (function () {
  const $ = (id) => document.getElementById(id);
  let upto = null;
  let send = null;
  let received = 0;

  $('messages-title').textContent = konversoText('web.messages', 'Messages');
  $('mark-read').textContent = konversoText('web.mark_read', 'Mark read');
  $('take').textContent = konversoText('web.take', 'Take the keyboard');
  $('mark-read').addEventListener('click', () => {
    if (send && upto !== null) send(upto);
  });

  function line(className, text) {
    const el = document.createElement('div');
    el.className = className;
    el.textContent = text;
    return el;
  }

  function show(msg, sendRead) {
    send = sendRead;
    upto = msg.upto;
    ++received;
    const list = $('message-list');
    list.replaceChildren();
    for (const m of msg.messages) {
      const li = document.createElement('li');
      li.dataset.node = m.node;
      const outcome = m.outcome === 'aborted'
        ? konversoText('web.page_aborted', 'page aborted')
        : konversoText('web.page_unanswered', 'page not answered');
      li.appendChild(line('head', m.when + ' · ' +
        konversoText('web.node', 'node {node}', { node: String(m.node) }) + ' · ' + outcome));
      li.appendChild(line('caller', m.caller));
      if (m.reason) li.appendChild(line('reason', m.reason));
      for (const text of m.lines) li.appendChild(line('text', text));
      list.appendChild(li);
    }
    $('messages-more').hidden = !msg.more;
    $('messages-more').textContent = msg.more
      ? konversoText('web.messages_more', '{n} older unread messages: konverso --messages prints them all.', { n: String(msg.more) })
      : '';
    $('messages-problem').hidden = !msg.problem;
    $('messages-problem').textContent = msg.problem || '';
    $('messages').hidden = msg.messages.length === 0 && !msg.problem;
  }

  function unmarked(why) {
    $('messages-problem').hidden = false;
    $('messages-problem').textContent =
      konversoText('web.not_marked', 'Not marked read: {why}', { why: why });
  }

  // received: how many lists of messages came, for a look from outside.
  return { show, unmarked, received: () => received };
})();
