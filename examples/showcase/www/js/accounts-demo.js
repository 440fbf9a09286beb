// Accounts and push: a notification handed over with `ondrel push` while the showcase runs,
// Google sign-in and Sign in with Apple (each answers what this desktop can do).
(function () {
  'use strict';

  function call(service, action, args) {
    return new Promise(function (resolve, reject) {
      ondrel.exec(resolve, reject, service, action, args || []);
    });
  }
  function addCard(html) {
    var card = document.createElement('section');
    card.className = 'card';
    card.innerHTML = html;
    document.querySelector('main').appendChild(card);
  }

  document.addEventListener('deviceready', function () {
    addCard('<h2>Push notifications</h2>' +
      '<p>Run <code>ondrel push examples/showcase payload.json</code> with a file such as ' +
      '<code>{"title": "Hello", "body": "From the terminal"}</code>. While the showcase is in ' +
      'front the page shows it; otherwise the desktop does, and a click opens it here.</p>' +
      '<button id="push-permission">Allow notifications</button>' +
      '<p class="result" id="push-result">No notification yet.</p>');
    addCard('<h2>Google sign-in</h2>' +
      '<p>Signs in with a Google account (needs a REVERSED_CLIENT_ID URL type in Info.plist).</p>' +
      '<button id="google-login">Sign in</button><button id="google-logout">Sign out</button>' +
      '<p class="result" id="google-result"></p>');
    addCard('<h2>Sign in with Apple</h2>' +
      '<p>Asks for the name and e-mail address of an Apple ID.</p>' +
      '<button id="apple-signin">Sign in</button>' +
      '<p class="result" id="apple-result"></p>');

    var pushResult = document.getElementById('push-result');
    function push(action, args, success, failure) {
      ondrel.exec(success || null, failure || null, 'OneSignalPush', action, args || []);
    }
    push('init', ['showcase']);
    push('setNotificationWillShowInForegroundHandler', [], function (notification) {
      pushResult.textContent = 'In front: ' + (notification.title || '') + ' ' +
        (notification.body || '');
      push('completeNotification', [notification.notificationId, false]);
    });
    push('setNotificationOpenedHandler', [], function (opened) {
      pushResult.textContent = 'Opened: ' + (opened.notification.title || '');
    });
    document.getElementById('push-permission').addEventListener('click', function () {
      push('promptForPushNotificationsWithUserResponse', [false], function (accepted) {
        pushResult.textContent = accepted ? 'Notifications allowed.' : 'Notifications refused.';
      });
    });

    var googleResult = document.getElementById('google-result');
    function showGoogle(text) { googleResult.textContent = text; }
    document.getElementById('google-login').addEventListener('click', function () {
      call('GooglePlus', 'login', [{ scopes: 'profile email' }]).then(function (user) {
        showGoogle('Signed in as ' + (user.displayName || user.email));
      }, function (error) { showGoogle('Not signed in: ' + error); });
    });
    document.getElementById('google-logout').addEventListener('click', function () {
      call('GooglePlus', 'logout').then(showGoogle);
    });

    var appleResult = document.getElementById('apple-result');
    document.getElementById('apple-signin').addEventListener('click', function () {
      call('SignInWithApple', 'signin', [{ requestedScopes: [0, 1] }]).then(function (credential) {
        appleResult.textContent = 'Signed in: ' + (credential.email || credential.user);
      }, function (error) {
        appleResult.textContent = error.error === 'PLUGIN_ERROR'
          ? 'Sign in with Apple is not available on this desktop.'
          : 'Not signed in: ' + (error.localizedDescription || error.code);
      });
    });
  });
})();
