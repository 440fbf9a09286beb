// Page side of the status bar and keyboard plugins: window.StatusBar and
// ondrel.plugins.Keyboard (also window.Keyboard). The host adds it to every page of an
// application that maps either plugin, and serves it as /screen-chrome.js too; it may come
// before or after ondrel.js, and runs once however often it is loaded.
(window.__ondrelPageScripts = window.__ondrelPageScripts || []).push(function (ondrel) {
  'use strict';
  if (window.StatusBar && window.StatusBar.__ondrelPageScript) return;
  function exec(service, action, args, success, failure) {
    ondrel.exec(success || null, failure || null, service, action, args || []);
  }

  var StatusBar = {
    __ondrelPageScript: true,
    isVisible: true,
    overlaysWebView: function (overlay) { exec('StatusBar', 'overlaysWebView', [!!overlay]); },
    styleDefault: function () { exec('StatusBar', 'styleDefault'); },
    styleLightContent: function () { exec('StatusBar', 'styleLightContent'); },
    styleBlackTranslucent: function () { exec('StatusBar', 'styleBlackTranslucent'); },
    styleBlackOpaque: function () { exec('StatusBar', 'styleBlackOpaque'); },
    backgroundColorByName: function (name) { exec('StatusBar', 'backgroundColorByName', [name]); },
    backgroundColorByHexString: function (hex) {
      exec('StatusBar', 'backgroundColorByHexString', [hex]);
    },
    hide: function () { exec('StatusBar', 'hide'); },
    show: function () { exec('StatusBar', 'show'); }
  };
  // Visibility changes keep isVisible current; a tap fires the window event "statusTap".
  document.addEventListener('deviceready', function () {
    exec('StatusBar', '_ready', [], function (event) {
      if (event && event.type === 'tap') {
        ondrel.fireWindowEvent('statusTap');
      } else {
        StatusBar.isVisible = !!event;
      }
    });
  });

  var Keyboard = {
    isVisible: false,
    hideKeyboardAccessoryBar: function (hide) {
      exec('Keyboard', 'hideKeyboardAccessoryBar', [hide !== false]);
    },
    disableScroll: function (disable) { exec('Keyboard', 'disableScroll', [disable !== false]); },
    close: function () { exec('Keyboard', 'close'); },
    show: function () { exec('Keyboard', 'show'); }
  };

  ondrel.plugins = ondrel.plugins || {};
  ondrel.plugins.Keyboard = Keyboard;
  window.StatusBar = StatusBar;
  window.Keyboard = Keyboard;
});
