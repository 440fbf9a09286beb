// Native HTTP: a request made by the native side (no cross-origin limits), answered with
// the status, the lower-cased headers and the body text, or with the failure.
(function () {
  'use strict';

  var nextId = 0;

  function request(method, url, responseType) {
    var args = [url, {}, 10, 10, true, responseType, 'demo-' + (++nextId)];
    return new Promise(function (resolve, reject) {
      ondrel.exec(resolve, reject, 'OndrelHttpPlugin', method, args);
    });
  }

  function describe(answer) {
    var lines = ['status: ' + answer.status];
    if (answer.url) lines.push('url: ' + answer.url);
    if (answer.headers && answer.headers['content-type']) {
      lines.push('content-type: ' + answer.headers['content-type']);
    }
    if (typeof answer.data === 'string') {
      lines.push('data (' + answer.data.length + ' characters): ' + answer.data.slice(0, 200));
    }
    if (answer.error) lines.push('error: ' + (typeof answer.error === 'string' ? answer.error : JSON.stringify(answer.error)));
    return lines.join('\n');
  }

  document.addEventListener('deviceready', function () {
    var card = document.createElement('section');
    card.className = 'card';
    card.innerHTML =
      '<h2>Native HTTP</h2>' +
      '<p>Requests made by the native HTTP client, with certificate checks on.</p>' +
      '<input id="http-url" type="url" size="40" value="https://example.org/">' +
      '<button id="http-get">GET</button> <button id="http-head">HEAD</button>' +
      '<pre class="result" id="http-result"></pre>';
    document.querySelector('main').appendChild(card);

    function run(method) {
      var result = document.getElementById('http-result');
      result.textContent = method.toUpperCase() + ' ' + document.getElementById('http-url').value + ' ...';
      request(method, document.getElementById('http-url').value, 'text').then(function (answer) {
        result.textContent = describe(answer);
      }, function (failure) {
        result.textContent = 'failed\n' + describe(failure);
      });
    }
    document.getElementById('http-get').addEventListener('click', function () { run('get'); });
    document.getElementById('http-head').addEventListener('click', function () { run('head'); });
  });
})();
