// The showcase page: one small demonstration per plugin, all through ondrel.exec.
(function () {
  'use strict';

  function $(id) { return document.getElementById(id); }
  function show(id, text) { $(id).textContent = text; }
  function exec(service, action, args) {
    return new Promise(function (resolve, reject) {
      ondrel.exec(resolve, reject, service, action, args || []);
    });
  }
  function log(message) { ondrel.exec(null, null, 'Console', 'logLevel', ['LOG', message]); }

  // The page's entry point for URLs the application was opened with.
  window.handleOpenURL = function (url) {
    show('open-url-result', url);
    log('Showcase opened with ' + url);
  };

  document.addEventListener('deviceready', function () {
    show('bridge-status', 'Bridge ready');
    show('origin', window.ODL_ASSETS_URL || location.origin);
    log('Showcase ready');

    ['resign', 'active', 'pause', 'resume'].forEach(function (name) {
      document.addEventListener(name, function () {
        var item = document.createElement('li');
        item.textContent = new Date().toLocaleTimeString() + ' ' + name;
        $('state-events').appendChild(item);
      });
    });

    var presses = 0;
    $('log-button').addEventListener('click', function () {
      presses++;
      log('Showcase button pressed ' + presses + ' time(s)');
      show('log-result', 'Logged line ' + presses);
    });

    $('launch-button').addEventListener('click', function () {
      exec('LaunchScreen', 'show');
      setTimeout(function () { exec('LaunchScreen', 'hide'); }, 1000);
    });

    $('alert-button').addEventListener('click', function () {
      alert('Hello from the page');
      show('dialog-result', 'alert closed');
    });
    $('confirm-button').addEventListener('click', function () {
      show('dialog-result', 'confirm: ' + confirm('Do you like it?'));
    });
    $('prompt-button').addEventListener('click', function () {
      show('dialog-result', 'prompt: ' + JSON.stringify(prompt('Your name?', 'Ann')));
    });

    $('file-button').addEventListener('click', function () {
      var text = 'Written at ' + new Date().toISOString();
      exec('File', 'requestAllPaths').then(function (paths) {
        var url = paths.dataDirectory + 'showcase.txt';
        return exec('File', 'write', [url, text, 0, false]).then(function () {
          return Promise.all([exec('File', 'readAsText', [url, 'UTF-8', 0, text.length]),
                              exec('File', 'readAsArrayBuffer', [url, 0, text.length])]);
        });
      }).then(function (results) {
        show('file-result', results[0] + ' (' + results[1].byteLength + ' bytes)');
      }).catch(function (error) {
        show('file-result', 'File error: ' + JSON.stringify(error));
      });
    });
  });
})();
