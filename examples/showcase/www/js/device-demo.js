// Device services: the machine's facts and connection, an e-mail draft handed to the mail
// application, the count on the launcher icon, and a document picked and opened.
(function () {
  'use strict';

  function call(service, action, args) {
    return new Promise(function (resolve, reject) {
      ondrel.exec(resolve, reject, service, action, args || []);
    });
  }

  document.addEventListener('deviceready', function () {
    var card = document.createElement('section');
    card.className = 'card';
    card.innerHTML =
      '<h2>Device</h2>' +
      '<p>What the page learns about this machine, and what it can hand to other applications.</p>' +
      '<button id="device-info">Device and connection</button>' +
      '<button id="device-mail">Write an e-mail</button>' +
      '<button id="device-badge">Badge +1</button>' +
      '<button id="device-pick">Pick and open a document</button>' +
      '<p class="result" id="device-result"></p>';
    document.querySelector('main').appendChild(card);

    var result = document.getElementById('device-result');
    function show(text) { result.textContent = text; }
    function showError(error) { show('Failed: ' + JSON.stringify(error)); }
    var badge = 0;

    document.getElementById('device-info').addEventListener('click', function () {
      Promise.all([call('Device', 'getDeviceInfo'), call('NetworkStatus', 'getConnectionInfo')])
        .then(function (answers) {
          var info = answers[0];
          show(info.manufacturer + ' ' + info.model + ', ' + info.platform + ' ' + info.version +
               (info.isVirtual ? ' (virtual)' : '') + '; connection: ' + answers[1]);
        }, showError);
    });
    document.getElementById('device-mail').addEventListener('click', function () {
      call('EmailComposer', 'isAvailable', ['mailto']).then(function (available) {
        if (!available) return show('No mail application handles mailto: links here.');
        return call('EmailComposer', 'open', [{
          to: ['someone@example.org'], subject: 'Hello from the showcase',
          body: 'Sent with an attachment.', attachments: ['base64:hello.txt//SGVsbG8h']
        }]).then(function () { show('The draft went to the mail application.'); });
      }).catch(showError);
    });
    document.getElementById('device-badge').addEventListener('click', function () {
      call('Badge', 'request').then(function (granted) {
        if (!granted) return show('The badge is not allowed.');
        return call('Badge', 'set', [String(++badge)]).then(function (count) {
          show('The launcher icon shows ' + count + '.');
        });
      }).catch(showError);
    });
    document.getElementById('device-pick').addEventListener('click', function () {
      call('FilePicker', 'pickFile', [['public.text', 'com.adobe.pdf']]).then(function (path) {
        show('Picked ' + path);
        return call('FileOpener2', 'open', [path, '']);
      }).catch(showError);
    });
  });
})();
