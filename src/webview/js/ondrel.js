/*
 * The page side of the Ondrel bridge. Include it first in every page of an application:
 *
 *   <script src="ondrel.js"></script>
 *   document.addEventListener('deviceready', function () {
 *     ondrel.exec(onSuccess, onFailure, 'Service', 'action', [arg1, arg2]);
 *   });
 *
 * Commands go to the native side as [callbackId, service, action, args] on the "ondrel"
 * script message channel; past the first 16 commands of one JavaScript task, the rest go as
 * one message, an array of such arrays. The native side answers by evaluating
 * ondrel.require('ondrel/exec').nativeCallback(callbackId, status, message, keepCallback, 1);
 * statuses 0 (no result) and 1 (OK) are successes, every other status is a failure.
 * ArrayBuffers (and typed arrays) among the top-level arguments travel as the byte envelope
 * {"ODLType": "ArrayBuffer", "data": base64}; answers carry bytes the same way, and several
 * values at once as {"ODLType": "MultiPart", "messages": [...]}, which reach the callback as
 * separate arguments. Large ArrayBuffers and large messages come as shared payloads
 * instead of text where the host's web view offers them (see takePayload).
 */
(function (window, document) {
  'use strict';
  if (window.ondrel) return;

  var STATUS_NO_RESULT = 0;
  var STATUS_OK = 1;

  // ---- Base64 of bytes ----

  var ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var LOOKUP = new Uint8Array(256);
  for (var i = 0; i < ALPHABET.length; i++) LOOKUP[ALPHABET.charCodeAt(i)] = i;

  // The engine's own Base64 where it has it (Uint8Array.prototype.toBase64 and
  // Uint8Array.fromBase64), else btoa/atob over binary strings; the table loop only for
  // text that atob refuses.
  var CHUNK = 0x8000;
  var hasToBase64 = typeof Uint8Array.prototype.toBase64 === 'function';
  var hasFromBase64 = typeof Uint8Array.fromBase64 === 'function';

  function bytesToBase64(bytes) {
    if (hasToBase64) return bytes.toBase64();
    var parts = [];
    for (var j = 0; j < bytes.length; j += CHUNK) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(j, j + CHUNK)));
    }
    return btoa(parts.join(''));
  }

  function base64ToArrayBuffer(text) {
    text = String(text);
    if (hasFromBase64) {
      try {
        return Uint8Array.fromBase64(text).buffer;
      } catch (e) { /* lenient decoding below */ }
    }
    var binary;
    try {
      binary = atob(text);
    } catch (e) {
      return decodeBase64Leniently(text);
    }
    var bytes = new Uint8Array(binary.length);
    for (var j = 0; j < binary.length; j++) bytes[j] = binary.charCodeAt(j);
    return bytes.buffer;
  }

  function decodeBase64Leniently(text) {
    text = text.replace(/=+$/, '');
    var length = Math.floor(text.length * 3 / 4);
    var bytes = new Uint8Array(length);
    var p = 0;
    for (var j = 0; j < text.length; j += 4) {
      var a = LOOKUP[text.charCodeAt(j)];
      var b = LOOKUP[text.charCodeAt(j + 1)];
      var c = LOOKUP[text.charCodeAt(j + 2)];
      var d = LOOKUP[text.charCodeAt(j + 3)];
      if (p < length) bytes[p++] = (a << 2) | (b >> 4);
      if (p < length) bytes[p++] = ((b & 15) << 4) | (c >> 2);
      if (p < length) bytes[p++] = ((c & 3) << 6) | d;
    }
    return bytes.buffer;
  }

  // ---- Wire forms ----

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function bytesEnvelope(value) {
    var bytes = value instanceof ArrayBuffer ?
        new Uint8Array(value) :
        new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return {ODLType: 'ArrayBuffer', data: bytesToBase64(bytes)};
  }

  function argumentsToNative(args) {
    var out = [];
    for (var j = 0; j < args.length; j++) {
      out.push(isBytes(args[j]) ? bytesEnvelope(args[j]) : args[j]);
    }
    return out;
  }

  // Large parts of an answer arrive beside the statement, as shared payloads that the host's
  // web view gives this page's main frame: {"ODLType": "ArrayBuffer", "transfer": token}
  // stands for an ArrayBuffer and {"ODLType": "JSON", "transfer": token} for a whole
  // message. Each is taken once; what cannot be taken becomes null.
  function takePayload(token) {
    var host = window.webkit;
    var value = host && typeof host.takePayload === 'function' ? host.takePayload(token) : null;
    if (value === null || value === undefined) {
      console.error('ondrel: an answer\'s data did not arrive (' + token + ')');
      return null;
    }
    return value;
  }

  function isPayload(message, type) {
    return message && typeof message === 'object' && message.ODLType === type &&
        typeof message.transfer === 'string';
  }

  function messageFromNative(message) {
    if (message && typeof message === 'object' && message.ODLType === 'ArrayBuffer') {
      if (typeof message.transfer === 'string') return takePayload(message.transfer);
      return base64ToArrayBuffer(message.data);
    }
    return message;
  }

  // The arguments a callback receives for a message: a multipart message gives one argument
  // per part.
  function callbackArguments(message) {
    if (isPayload(message, 'JSON')) message = takePayload(message.transfer);
    if (message && typeof message === 'object' && message.ODLType === 'MultiPart') {
      return (message.messages || []).map(messageFromNative);
    }
    return [messageFromNative(message)];
  }

  // ---- Commands and callbacks ----

  var callbacks = {};
  var nextCallbackId = Math.floor(Math.random() * 2000000000);
  var pendingCommands = [];
  // The first commands of a JavaScript task are posted at once, so that they reach the
  // native side before whatever the page does next (a focus, a navigation); a burst beyond
  // them travels as one message when the task ends.
  var POSTED_AT_ONCE_PER_TASK = 16;
  var postedThisTask = 0;
  var outgoing = [];
  var later = typeof queueMicrotask === 'function' ? queueMicrotask :
      function (fn) { Promise.resolve().then(fn); };

  function nativeChannel() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers.ondrel;
  }

  // The callback identifier's prefix for each service name: the name with every character
  // outside [A-Za-z0-9._-] replaced by '_'.
  var callbackPrefixes = Object.create(null);

  function callbackPrefix(service) {
    var name = String(service);
    var prefix = callbackPrefixes[name];
    if (prefix === undefined) {
      prefix = callbackPrefixes[name] = name.replace(/[^A-Za-z0-9._-]/g, '_');
    }
    return prefix;
  }

  function exec(success, fail, service, action, args) {
    args = argumentsToNative(args || []);
    var callbackId = null;
    if (typeof success === 'function' || typeof fail === 'function') {
      callbackId = callbackPrefix(service) + nextCallbackId++;
      callbacks[callbackId] = {success: success, fail: fail};
    }
    var command = [callbackId, service, action, args];
    var channel = nativeChannel();
    if (channel) {
      if (postedThisTask === 0) later(endOfTask);
      if (postedThisTask < POSTED_AT_ONCE_PER_TASK) {
        postedThisTask++;
        channel.postMessage(command);
      } else {
        outgoing.push(command);
      }
    } else {
      // No channel (yet): the native side fetches the command with nativeFetchMessages().
      pendingCommands.push(command);
    }
  }

  // The rest of a burst as one message: an array of command arrays that the native side
  // runs in order.
  function endOfTask() {
    postedThisTask = 0;
    var commands = outgoing;
    outgoing = [];
    if (!commands.length) return;
    var channel = nativeChannel();
    if (!channel) {
      Array.prototype.push.apply(pendingCommands, commands);
      return;
    }
    channel.postMessage(commands.length === 1 ? commands[0] : commands);
  }

  function callbackFromNative(callbackId, status, message, keepCallback) {
    var callback = callbacks[callbackId];
    if (!callback) return;
    try {
      var handler = status === STATUS_OK ? callback.success :
          status !== STATUS_NO_RESULT ? callback.fail : null;
      if (typeof handler === 'function') handler.apply(null, callbackArguments(message));
    } catch (e) {
      console.error('Error in callback ' + callbackId + ': ' + (e && e.stack ? e.stack : e));
    } finally {
      if (!keepCallback) delete callbacks[callbackId];
    }
  }

  // The batch text of the commands waiting for the native side, or "".
  function nativeFetchMessages() {
    if (!pendingCommands.length) return '';
    var text = JSON.stringify(pendingCommands);
    pendingCommands = [];
    return text;
  }

  // nativeCallback('id', status, message, keepCallback, isFinal)
  function nativeCallback(callbackId, status, message, keepCallback, isFinal) {
    void isFinal;
    callbackFromNative(callbackId, status, message, !!keepCallback);
    return nativeFetchMessages();
  }

  function nativeEvalAndFetch(fn) {
    try {
      fn();
    } catch (e) {
      console.log('exception nativeEvalAndFetch : ' + e);
    }
    return nativeFetchMessages();
  }

  exec.nativeCallback = nativeCallback;
  exec.nativeEvalAndFetch = nativeEvalAndFetch;
  exec.nativeFetchMessages = nativeFetchMessages;

  // ---- Events ----

  function createEvent(name, data) {
    var event = document.createEvent('Events');
    event.initEvent(name, false, false);
    if (data) {
      for (var key in data) {
        if (Object.prototype.hasOwnProperty.call(data, key)) event[key] = data[key];
      }
    }
    return event;
  }

  function fireDocumentEvent(name, data, async) {
    var event = createEvent(name, data);
    if (async) {
      setTimeout(function () { document.dispatchEvent(event); }, 0);
    } else {
      document.dispatchEvent(event);
    }
  }

  function fireWindowEvent(name, data, async) {
    var event = createEvent(name, data);
    if (async) {
      setTimeout(function () { window.dispatchEvent(event); }, 0);
    } else {
      window.dispatchEvent(event);
    }
  }

  // deviceready fires once, when the bridge is up; listeners added afterwards run at once.
  var deviceReadyFired = false;
  var addDocumentListener = document.addEventListener;
  document.addEventListener = function (type, listener, options) {
    if (type === 'deviceready' && deviceReadyFired && typeof listener === 'function') {
      try {
        listener.call(document, createEvent('deviceready'));
      } catch (e) {
        console.error('Error in deviceready listener: ' + (e && e.stack ? e.stack : e));
      }
      return;
    }
    return addDocumentListener.call(document, type, listener, options);
  };

  function fireDeviceReady() {
    if (deviceReadyFired) return;
    fireDocumentEvent('deviceready');
    deviceReadyFired = true;
  }

  var modules = {'ondrel/exec': exec};

  window.ondrel = {
    version: '7.1.1',
    platformId: 'linux',
    require: function (name) {
      if (!Object.prototype.hasOwnProperty.call(modules, name)) {
        throw new Error('module ' + name + ' not found');
      }
      return modules[name];
    },
    define: function (name, value) { modules[name] = value; },
    exec: exec,
    callbacks: callbacks,
    fireDocumentEvent: fireDocumentEvent,
    fireWindowEvent: fireWindowEvent,
    base64: {fromArrayBuffer: function (b) { return bytesToBase64(new Uint8Array(b)); },
             toArrayBuffer: base64ToArrayBuffer}
  };

  // Plugins' page scripts (the host adds them at the start of every page, before this
  // script) wait in window.__ondrelPageScripts for the bridge; those loaded later run at
  // once.
  function runPageScript(script) {
    try {
      if (typeof script === 'function') script(window.ondrel);
    } catch (e) {
      console.error('Error in a plugin page script: ' + (e && e.stack ? e.stack : e));
    }
  }
  var waitingPageScripts = window.__ondrelPageScripts;
  window.__ondrelPageScripts = {push: runPageScript};
  if (waitingPageScripts && typeof waitingPageScripts.length === 'number') {
    for (var s = 0; s < waitingPageScripts.length; s++) runPageScript(waitingPageScripts[s]);
  }

  if (document.readyState === 'loading') {
    addDocumentListener.call(document, 'DOMContentLoaded', fireDeviceReady);
  } else {
    setTimeout(fireDeviceReady, 0);
  }
})(window, document);
