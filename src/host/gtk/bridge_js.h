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
inline constexpr const char* private_script = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.talvenix;
  if (!handler) return;
  const doc = document;
  const send = (name, detail) => doc.dispatchEvent(new CustomEvent(name, { detail }));
  doc.addEventListener('talvenix:invoke', (e) => {
    if (typeof e.detail !== 'string') return;
    let call;
    try { call = JSON.parse(e.detail); } catch (_) { return; }
    if (!call || typeof call !== 'object' || !Number.isSafeInteger(call.id)) return;
    const id = call.id;
    const fail = (text) => send('talvenix:reply', JSON.stringify({ id, error: String(text) }));
    if (typeof call.cmd !== 'string') { fail('the command name must be a string'); return; }
    const args = call.args === undefined ? {} : call.args;
    // The head (id, cmd, doc) comes before args: the shell judges the call on
    // it before it reads the rest. doc is this document's own URL.
    handler.postMessage(JSON.stringify({ id, cmd: call.cmd, doc: location.href, args })).then(
      (reply) => send('talvenix:reply', JSON.stringify({ id, reply: String(reply) })),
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
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  doc.addEventListener('talvenix:reply', (e) => {
    let msg;
    try { msg = JSON.parse(e.detail); } catch (_) { return; }
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    if (typeof msg.reply !== 'string') { call.reject(String(msg.error)); return; }
    let answer;
    try { answer = JSON.parse(msg.reply); } catch (_) { call.reject('unreadable answer'); return; }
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
    try { detail = JSON.stringify({ id, cmd, args }); } catch (err) { reject(String(err)); return; }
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
