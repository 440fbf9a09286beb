// Page side of the toast plugin: window.plugins.toast.show(options, success, failure)
// and hide(). `success` hears the first answer (no message) and later the event
// {message, event: "touch" | "hide", data}. The host adds it to every page of an
// application that maps the plugin, and serves it as /toast.js too; it may come before or
// after ondrel.js, and runs once however often it is loaded.
(window.__ondrelPageScripts = window.__ondrelPageScripts || []).push(function (ondrel) {
  'use strict';
  if (window.plugins && window.plugins.toast && window.plugins.toast.__ondrelPageScript) return;
  function exec(action, args, success, failure) {
    ondrel.exec(success || null, failure || null, 'Toast', action, args || []);
  }
  var toast = {
    __ondrelPageScript: true,
    show: function (options, success, failure) { exec('show', [options], success, failure); },
    showShortBottom: function (message, success, failure) {
      toast.show({ message: message, duration: 'short', position: 'bottom' }, success, failure);
    },
    showLongCenter: function (message, success, failure) {
      toast.show({ message: message, duration: 'long', position: 'center' }, success, failure);
    },
    hide: function (success, failure) { exec('hide', [], success, failure); }
  };
  window.plugins = window.plugins || {};
  window.plugins.toast = toast;
});
