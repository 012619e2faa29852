#pragma once

// The JavaScript side of the IPC bridge. Two halves, both injected into top
// frames only: the private half lives in a script world of its own, the only
// world that can reach the native message handler; the page half gives the
// page `window.__TALVENIX__` and reaches the private half through DOM events
// carrying JSON text (objects do not cross worlds).
//
// The events travel on the window's visual viewport, not on the document:
// both worlds reach the same one; it is no node, so no event propagates from
// it and no capturing listener of the page comes before the bridge's; and
// document.open() (or a write after the load) leaves its listeners alone,
// where it drops those of the document, its nodes and the window. WebKit runs
// both halves again after such an open, in the same window: each keeps the
// state of its first run.

namespace host::gtk::bridge {

inline constexpr const char* world_name = "talvenix-bridge";
inline constexpr const char* handler_name = "talvenix";

// Private world: forwards calls to the native handler and answers, and hands
// events from the shell to the page. Its built-ins are its own world's: no
// page script can reach them.
//
// A call's text is the page half's {"id":n,"cmd":"...","args":...}. Only its
// head is read here: the message to the shell is rebuilt as the same text
// with `doc` added before `args`, and the arguments are passed on as written,
// never parsed nor written again (the shell reads them once, after it has
// judged the call on the head). What follows the head is the page's own: it
// cannot change id, cmd or doc, which come first.
//
// A call whose id reads is taken (the event's default is prevented, which
// tells the page half that it was heard) and answered exactly once, as
// "<id> <the shell's answer text>".
inline constexpr const char* private_script = R"JS((() => {
  // WebKit runs this again in the same window after document.open(), which
  // drops the document's listeners: the first run's come back (adding a
  // listener that is there already adds nothing).
  if (window.__talvenixAttach) { window.__talvenixAttach(); return; }
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.talvenix;
  const channel = window.visualViewport;
  if (!handler || !channel) return;
  const send = (name, detail) => channel.dispatchEvent(new CustomEvent(name, { detail }));
  // doc is this document's own URL.
  const post = (id, cmd, args) => handler.postMessage('{"id":' + id + ',"cmd":' + cmd + ',"doc":' +
                                                      JSON.stringify(location.href) + ',"args":' + args);
  const idPart = /^\{"id":(-?(?:0|[1-9][0-9]*)),/;
  const cmdPart = /"cmd":("(?:[^"\\\u0000-\u001f]|\\["\\/bfnrt]|\\u[0-9a-fA-F]{4})*")/y;
  const argsPart = ',"args":';
  const onInvoke = (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    const head = idPart.exec(text);
    if (!head) return;
    const id = Number(head[1]);
    if (!Number.isSafeInteger(id)) return;
    e.preventDefault();
    const fail = (why) => send('talvenix:reply', id + ' ' + JSON.stringify({ ok: false, error: String(why) }));
    cmdPart.lastIndex = head[0].length;
    const cmd = cmdPart.exec(text);
    if (!cmd) { fail('the command name must be a string'); return; }
    let args;
    if (text.startsWith(argsPart, cmdPart.lastIndex)) args = text.slice(cmdPart.lastIndex + argsPart.length);
    else if (cmdPart.lastIndex === text.length - 1 && text.endsWith('}')) args = '{}}';
    else { fail('invalid IPC message'); return; }
    let answer;
    try { answer = post(id, cmd[1], args); } catch (err) { fail(err && err.message ? err.message : err); return; }
    answer.then((reply) => send('talvenix:reply', id + ' ' + String(reply)),
                (err) => fail(err && err.message ? err.message : err));
  };
  // Drag regions are handled here, where the page cannot change what a
  // press reads; the page is told nothing of these calls.
  const inDragRegion = (e) => e.button === 0 && e.target && typeof e.target.closest === 'function' &&
                              e.target.closest('[data-talvenix-drag-region]') !== null;
  const ignore = () => {};
  const onPress = (e) => {
    if (e.detail <= 1 && inDragRegion(e)) post(0, '"window.start_dragging"', '{}}').then(ignore, ignore);
  };
  const onDoubleClick = (e) => {
    if (inDragRegion(e)) post(0, '"window.internal_toggle_maximize"', '{}}').then(ignore, ignore);
  };
  const attach = () => {
    channel.addEventListener('talvenix:invoke', onInvoke);
    document.addEventListener('mousedown', onPress);
    document.addEventListener('dblclick', onDoubleClick);
  };
  attach();
  window.__talvenixAttach = attach;
  window.__talvenixDeliver = (event, payload) =>
    send('talvenix:event', JSON.stringify({ event, payload }));
})();)JS";

// Page world: the API the page calls. Every
// built-in it uses is taken before the page runs, so that a page that
// replaces one (a polyfill, a hostile script) cannot lose a call: each call
// settles, answered or refused.
inline constexpr const char* page_script = R"JS((() => {
  const channel = window.visualViewport;
  if (window.__TALVENIX__ || !channel) return;
  // f(self, ...args) for a method f, immune to later changes of Function.prototype.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (proto, name) => uncurry(Object.getOwnPropertyDescriptor(proto, name).get);
  const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
  const on = uncurry(EventTarget.prototype.addEventListener);
  const NewEvent = CustomEvent;
  const detailOf = getter(CustomEvent.prototype, 'detail');
  const NewPromise = Promise;
  const NewMap = Map;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const mapEach = uncurry(Map.prototype.forEach);
  const mapSize = getter(Map.prototype, 'size');
  const indexOf = uncurry(String.prototype.indexOf);
  const slice = uncurry(String.prototype.slice);
  const toNumber = Number;
  const toText = String;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const define = Object.defineProperty;
  const logError = console.error.bind(console);

  const pending = new NewMap();
  const handlers = new NewMap();
  let nextId = 1;

  // What could not be written as JSON, in the engine's words; a page's
  // error whose text cannot be read gets a text of ours.
  const describe = (err) => {
    try { return toText(err); } catch (_) { return 'the arguments cannot be sent'; }
  };
  // An event that the page made of another kind has no detail.
  const detailText = (e) => {
    try { return detailOf(e); } catch (_) { return undefined; }
  };
  // A fresh object without a prototype: nothing the page adds to
  // Object.prototype is read as an option.
  const post = (name, detail) =>
    dispatch(channel, new NewEvent(name, { __proto__: null, detail, cancelable: true }));

  on(channel, 'talvenix:reply', (e) => {
    const text = detailText(e);
    if (typeof text !== 'string') return;
    const cut = indexOf(text, ' ');
    if (cut < 1) return;
    const id = toNumber(slice(text, 0, cut));
    const call = mapGet(pending, id);
    if (!call) return;
    mapDelete(pending, id);
    let answer;
    try { answer = parse(slice(text, cut + 1)); } catch (_) { answer = null; }
    if (answer === null || typeof answer !== 'object') call.reject('unreadable answer');
    else if (answer.ok === true) call.resolve(answer.value === undefined ? null : answer.value);
    else call.reject(typeof answer.error === 'string' ? answer.error : 'unreadable answer');
  });

  on(channel, 'talvenix:event', (e) => {
    let msg;
    try { msg = parse(detailText(e)); } catch (_) { return; }
    if (msg === null || typeof msg !== 'object') return;
    const live = mapGet(handlers, msg.event);
    if (!live) return;
    let payload = null;
    try { payload = parse(msg.payload); } catch (_) {}
    // Handlers may unlisten while the event is handed out: each one that
    // listened when it came gets it.
    const now = new NewMap();
    let count = 0;
    mapEach(live, (handler) => { mapSet(now, count++, handler); });
    for (let i = 0; i < count; i++) {
      try { mapGet(now, i)(payload); } catch (err) { logError(err); }
    }
  });

  // The message text is written here, not by JSON.stringify on an object:
  // a toJSON of the page's own cannot change the id or the name.
  const send = (cmd, argsText, resolve, reject) => {
    if (typeof cmd !== 'string') { reject('the command name must be a string'); return; }
    const id = nextId++;
    const detail = '{"id":' + id + ',"cmd":' + stringify(cmd) +
                   (argsText === undefined ? '}' : ',"args":' + argsText + '}');
    mapSet(pending, id, { resolve, reject });
    let heard = false;
    try { heard = !post('talvenix:invoke', detail); } catch (_) {}
    if (!heard) {
      mapDelete(pending, id);
      reject('the shell cannot be reached from this page');
    }
  };

  const invoke = (cmd, args = {}) => new NewPromise((resolve, reject) => {
    let argsText;
    try { argsText = stringify(args); } catch (err) { reject(describe(err)); return; }
    send(cmd, argsText, resolve, reject);
  });

  // {"event":...,more} as JSON.stringify would write it: an event with no
  // JSON is left out.
  const eventArgs = (eventText, more) =>
    '{' + (eventText === undefined ? more : '"event":' + eventText + (more ? ',' + more : '')) + '}';

  const listen = (event, handler) => new NewPromise((resolve, reject) => {
    if (typeof handler !== 'function') { reject('the handler must be a function'); return; }
    let eventText;
    try { eventText = stringify(event); } catch (err) { reject(describe(err)); return; }
    send('event.listen', eventArgs(eventText, ''), (id) => {
      let live = mapGet(handlers, event);
      if (!live) { live = new NewMap(); mapSet(handlers, event, live); }
      const token = {};
      mapSet(live, token, handler);
      let done = false;
      resolve(() => new NewPromise((resolved, rejected) => {
        if (done) { resolved(null); return; }
        done = true;
        mapDelete(live, token);
        if (mapSize(live) === 0 && mapGet(handlers, event) === live) mapDelete(handlers, event);
        send('event.unlisten', eventArgs(eventText, '"id":' + stringify(id)), resolved, rejected);
      }));
    }, reject);
  });

  define(window, '__TALVENIX__', {
    __proto__: null, value: freeze({ invoke, listen }), writable: false, enumerable: false, configurable: false,
  });
})();)JS";

}  // namespace host::gtk::bridge
