// Screen chrome: the status bar (style, colour, overlay, hide and show, taps), the
// on-screen keyboard's events and toasts. On a plain desktop run the status bar has height
// 0 and no keyboard comes up; `--device iphone-14` shows both.
(function () {
  'use strict';

  function say(text) { document.getElementById('chrome-result').textContent = text; }

  document.addEventListener('deviceready', function () {
    var card = document.createElement('section');
    card.className = 'card';
    card.innerHTML =
      '<h2>Screen chrome</h2>' +
      '<p>Status bar, keyboard and toasts. Run with <code>--device iphone-14</code> to see ' +
      'the phone\'s status bar and keyboard.</p>' +
      '<button id="sb-overlay">Overlay</button> <button id="sb-below">Below the bar</button> ' +
      '<button id="sb-color">Teal bar</button> <button id="sb-light">Light text</button> ' +
      '<button id="sb-dark">Dark text</button> <button id="sb-toggle">Hide / show</button>' +
      '<p><input id="chrome-input" type="text" placeholder="Focus me for the keyboard"> ' +
      '<button id="kb-close">Close keyboard</button></p>' +
      '<button id="toast-top">Toast at the top</button> ' +
      '<button id="toast-bottom">Styled toast</button>' +
      '<p class="result" id="chrome-result"></p>';
    document.querySelector('main').appendChild(card);

    function on(id, handler) { document.getElementById(id).addEventListener('click', handler); }
    on('sb-overlay', function () { StatusBar.overlaysWebView(true); });
    on('sb-below', function () { StatusBar.overlaysWebView(false); });
    on('sb-color', function () { StatusBar.backgroundColorByHexString('#008080'); });
    on('sb-light', function () { StatusBar.styleLightContent(); });
    on('sb-dark', function () { StatusBar.styleDefault(); });
    on('sb-toggle', function () { if (StatusBar.isVisible) StatusBar.hide(); else StatusBar.show(); });
    on('kb-close', function () { Keyboard.close(); });
    function toast(options) {
      window.plugins.toast.show(options, function (event) {
        if (event) say('toast ' + event.event + ': ' + event.message);
      }, function (error) { say('toast failed: ' + error); });
    }
    on('toast-top', function () {
      toast({ message: 'Hello from the native side', duration: 'short', position: 'top' });
    });
    on('toast-bottom', function () {
      toast({ message: 'Tap me before I go', duration: 'long', position: 'bottom', addPixelsY: -40,
              data: { from: 'showcase' },
              styling: { backgroundColor: '#3355AA', textColor: '#FFFFFF', cornerRadius: 12,
                         textSize: 16, opacity: 0.95 } });
    });

    window.addEventListener('statusTap', function () { say('status bar tapped'); });
    window.addEventListener('native.keyboardshow', function (event) {
      say('keyboard up, ' + event.keyboardHeight + ' points');
    });
    window.addEventListener('native.keyboardhide', function () { say('keyboard down'); });
  });
})();
