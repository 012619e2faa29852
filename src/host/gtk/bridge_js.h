#pragma once

// The JavaScript side of the IPC bridge. Two halves, both injected into top
// frames only: the private half lives in a script world of its own, the only
// world that can reach the native message handler; the page half gives the
// page `window.__TALVENIX__` and reaches the private half through DOM events
// on its own document, carrying JSON text (objects do not cross worlds).

namespace host::gtk::bridge {

inline constexpr const char* world_name = "talvenix-bridge";
inline constexpr const char* handler_name = "talvenix";

// Private world: forwards calls to the native handler and answers, and hands
// events from the shell to the page.
//
// A call's text is the page half's {"id":n,"cmd":"...","args":...}. Only its
// head is read here: the message to the shell is rebuilt as the same text
// with `doc` added before `args`, and the arguments are passed on as written,
// never parsed nor written again (the shell reads them once, after it has
// judged the call on the head). What follows the head is the page's own: it
// cannot change id, cmd or doc, which come first.
//
// An answer goes back as "<id> <the shell's answer text>".
inline constexpr const char* private_script = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.talvenix;
  if (!handler) return;
  const doc = document;
  const send = (name, detail) => doc.dispatchEvent(new CustomEvent(name, { detail }));
  const idPart = /^\{"id":(-?(?:0|[1-9][0-9]*)),/;
  const cmdPart = /"cmd":("(?:[^"\\\u0000-\u001f]|\\["\\/bfnrt]|\\u[0-9a-fA-F]{4})*")/y;
  const argsPart = ',"args":';
  doc.addEventListener('talvenix:invoke', (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    const head = idPart.exec(text);
    if (!head) return;
    const id = Number(head[1]);
    if (!Number.isSafeInteger(id)) return;
    const fail = (why) => send('talvenix:reply', id + ' ' + JSON.stringify({ ok: false, error: String(why) }));
    cmdPart.lastIndex = head[0].length;
    const cmd = cmdPart.exec(text);
    if (!cmd) { fail('the command name must be a string'); return; }
    let args;
    if (text.startsWith(argsPart, cmdPart.lastIndex)) args = text.slice(cmdPart.lastIndex + argsPart.length);
    else if (cmdPart.lastIndex === text.length - 1 && text.endsWith('}')) args = '{}}';
    else return;
    // doc is this document's own URL.
    handler.postMessage('{"id":' + id + ',"cmd":' + cmd[1] + ',"doc":' + JSON.stringify(location.href) +
                        ',"args":' + args).then(
      (reply) => send('talvenix:reply', id + ' ' + String(reply)),
      (err) => fail(err && err.message ? err.message : err));
  });
  window.__talvenixDeliver = (event, payload) =>
    send('talvenix:event', JSON.stringify({ event, payload }));
})();)JS";

// Page world: the API the page calls, and the drag-region handling.
inline constexpr const char* page_script = R"JS((() => {
  if (window.__TALVENIX__) return;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const post = (name, detail) => dispatch.call(doc, new CustomEvent(name, { detail }));
  // Taken before the page runs: the private half reads the text as this writes it.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  doc.addEventListener('talvenix:reply', (e) => {
    if (typeof e.detail !== 'string') return;
    const cut = e.detail.indexOf(' ');
    if (cut < 1) return;
    const id = Number(e.detail.slice(0, cut));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let answer;
    try { answer = parse(e.detail.slice(cut + 1)); } catch (_) { call.reject('unreadable answer'); return; }
    if (answer.ok) call.resolve(answer.value === undefined ? null : answer.value);
    else call.reject(String(answer.error));
  });

  doc.addEventListener('talvenix:event', (e) => {
    let msg;
    try { msg = JSON.parse(e.detail); } catch (_) { return; }
    const live = handlers.get(msg.event);
    if (!live) return;
    let payload = null;
    try { payload = JSON.parse(msg.payload); } catch (_) {}
    for (const handler of [...live.values()]) {
      try { handler(payload); } catch (err) { console.error(err); }
    }
  });

  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    let detail;
    try { detail = stringify({ id, cmd, args }); } catch (err) { reject(String(err)); return; }
    pending.set(id, { resolve, reject });
    post('talvenix:invoke', detail);
  });

  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw 'the handler must be a function';
    const id = await invoke('event.listen', { event });
    let live = handlers.get(event);
    if (!live) { live = new Map(); handlers.set(event, live); }
    const token = {};
    live.set(token, handler);
    let done = false;
    return () => {
      if (done) return Promise.resolve(null);
      done = true;
      live.delete(token);
      if (live.size === 0 && handlers.get(event) === live) handlers.delete(event);
      return invoke('event.unlisten', { event, id });
    };
  };

  const inDragRegion = (target) =>
    target && typeof target.closest === 'function' && target.closest('[data-talvenix-drag-region]');
  doc.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail > 1 || !inDragRegion(e.target)) return;
    invoke('window.start_dragging').catch(() => {});
  });
  doc.addEventListener('dblclick', (e) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    invoke('window.internal_toggle_maximize').catch(() => {});
  });

  Object.defineProperty(window, '__TALVENIX__', {
    value: Object.freeze({ invoke, listen }),
    writable: false, enumerable: false, configurable: false,
  });
})();)JS";

}  // namespace host::gtk::bridge
