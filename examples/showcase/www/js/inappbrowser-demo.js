// In-app browser: opens a web page in a browser window of the application's own and lists
// the events the browser reports (loads, the page's messages, the exit).
(function () {
  'use strict';

  document.addEventListener('deviceready', function () {
    var card = document.createElement('section');
    card.className = 'card';
    card.innerHTML =
      '<h2>In-app browser</h2>' +
      '<p>Opens the page in a browser window with a toolbar; its events are listed below.</p>' +
      '<input id="iab-url" type="url" size="40" value="https://example.org/">' +
      '<button id="iab-open">Open</button> <button id="iab-title">Read the title</button>' +
      '<button id="iab-close">Close</button>' +
      '<ul class="result" id="iab-events"></ul>';
    document.querySelector('main').appendChild(card);

    var list = document.getElementById('iab-events');
    function note(text) {
      var item = document.createElement('li');
      item.textContent = text;
      list.appendChild(item);
    }
    function onEvent(event) {
      if (!event || !event.type) return;
      var text = event.type;
      if (event.url) text += ' ' + event.url;
      if (event.message) text += ' (' + event.code + ': ' + event.message + ')';
      if (event.data !== undefined) text += ' ' + JSON.stringify(event.data);
      note(text);
    }
    document.getElementById('iab-open').addEventListener('click', function () {
      list.textContent = '';
      var url = document.getElementById('iab-url').value;
      ondrel.exec(onEvent, onEvent, 'InAppBrowser', 'open', [url, '_blank', 'location=yes']);
    });
    document.getElementById('iab-title').addEventListener('click', function () {
      ondrel.exec(function (result) { note('title: ' + result[0]); },
                  function () { note('no page to read'); },
                  'InAppBrowser', 'injectScriptCode', ['document.title']);
    });
    document.getElementById('iab-close').addEventListener('click', function () {
      ondrel.exec(null, null, 'InAppBrowser', 'close', []);
    });
  });
})();
