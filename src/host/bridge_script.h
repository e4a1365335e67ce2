// The script the host injects at document start into the top frame of the app's pages.
//
// It gives the page `invoke`, the event registry behind `listen`/`unlisten`, and the
// `emit` entry the host calls to deliver events. Calls carry a per-process token so
// that only pages that received this script can reach the commands.
#pragma once

namespace host {

// Gives the page one frozen bridge object; a second run leaves the first in place. Event commands
// are settled inside the page, while others go to the host as JSON text with the token, and the
// reply is resolved or thrown. A reply with a line break must hold an object value, which receives
// the rest as its texts. Listening needs a callback id from transformCallback first; unlistening
// drops listener and callback together, but only if the event name matches. A listener that throws
// is logged, so the others still get the event. The raw string ends at its JS delimiter, which the
// script must not contain.
inline constexpr const char* BRIDGE_SCRIPT = R"JS((() => {
  if (window.__PRIOMARK_BRIDGE__) return;
  const token = "@TOKEN@";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.priomark;
  const callbacks = new Map();
  const listeners = new Map();
  let nextCallback = 1;
  let nextListener = 1;

  function transformCallback(fn) {
    const id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }

  function local(cmd, args) {
    if (cmd === "plugin:event|listen") {
      if (!args || typeof args.event !== "string" || !callbacks.has(args.handler)) {
        return Promise.reject("invalid args for command plugin:event|listen");
      }
      const id = nextListener++;
      listeners.set(id, { event: args.event, handler: args.handler });
      return Promise.resolve(id);
    }
    if (cmd === "plugin:event|unlisten") {
      const entry = args && listeners.get(args.eventId);
      if (entry && entry.event === args.event) {
        listeners.delete(args.eventId);
        callbacks.delete(entry.handler);
      }
      return Promise.resolve(null);
    }
    return null;
  }

  async function invoke(cmd, args) {
    const handled = local(cmd, args);
    if (handled) return handled;
    if (!channel) throw "The desktop shell is not available.";
    let payload;
    try {
      payload = JSON.stringify({ token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      throw "invalid args for command `" + String(cmd) + "`: " + String(error && error.message);
    }
    const raw = await channel.postMessage(payload);
    // The host answers every call with one JSON text; anything else means the call was
    // lost on the way (the shell answers such calls with undefined).
    if (typeof raw !== "string") throw "The desktop shell did not answer the command " + String(cmd) + ".";
    // Texts the value points into may follow the JSON text (which holds no line break) on
    // a line of their own; they become the value's "texts".
    const cut = raw.indexOf("\n");
    const answer = JSON.parse(cut < 0 ? raw : raw.slice(0, cut));
    if (!answer.ok) throw answer.error;
    if (cut >= 0) answer.value.texts = textsAfter(raw, cut + 1);
    return answer.value;
  }

  // The texts from `start` on, as a string of their own: the slices the page keeps of them
  // then hold only these, not the JSON text before them. (A joined string is made flat,
  // into a new buffer, the first time it is read.)
  function textsAfter(raw, start) {
    const joined = " " + raw.slice(start);
    joined.charCodeAt(0);
    return joined.slice(1);
  }

  function emit(event, payload) {
    for (const [id, entry] of listeners) {
      if (entry.event !== event) continue;
      const fn = callbacks.get(entry.handler);
      if (!fn) continue;
      try {
        fn({ event, id, payload: payload === undefined ? null : payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  async function listen(event, handler) {
    const id = await invoke("plugin:event|listen", {
      event, target: { kind: "Any" }, handler: transformCallback(handler),
    });
    return () => invoke("plugin:event|unlisten", { event, eventId: id });
  }

  Object.defineProperty(window, "__PRIOMARK_BRIDGE__", {
    value: Object.freeze({ invoke, listen, transformCallback, emit }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace host
