// The sign-in steps of one run (RUN is set by the page). Each outcome is reported; the test
// answers every sign-in that opens the browser. handleOpenURL reports every URL that reaches
// the page: the sign-in's redirects must never be one of them.
function handleOpenURL(url) {
  e2e.report('handleOpenURL ' + url);
}
(function () {
  'use strict';
  function report(label, promise) {
    return promise.then(function (user) {
      e2e.report(label + ' ok ' + user.email + ' ' + user.displayName + ' ' + user.userId +
                 ' server code ' + (user.serverAuthCode ? 'yes' : 'no') +
                 ' refresh ' + (user.refreshToken ? 'yes' : 'no'));
    }, function (error) {
      e2e.report(label + ' error ' + error);
    });
  }
  function gp(action, args) { return e2e.call('GooglePlus', action, args || []); }
  var login = function () { return gp('login', [{webClientId: 'e2e-server', offline: true}]); };
  var silent = function () { return gp('trySilentLogin', [{}]); };
  var steps = {
    1: [['silent', silent], ['cancelled', login], ['wrong state', login],
        ['expired code', login], ['login', login]],
    2: [['silent', silent]],
    3: [['revoked', silent], ['login', login], ['disconnect', function () {
      return gp('disconnect').then(function (text) { return {email: text}; });
    }], ['after disconnect', silent]]
  };
  e2e.run(function () {
    return steps[window.RUN].reduce(function (previous, step) {
      return previous.then(function () { return report(step[0], step[1]()); });
    }, Promise.resolve());
  });
})();
