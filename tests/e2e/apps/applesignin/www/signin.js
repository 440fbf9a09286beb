// Six sign-ins in a row, asking for the full name and the e-mail address; the test's
// provider plays one case for each (success, a forged answer first, a token signed with
// another key, another audience, an expired token, a cancel). Each answer is reported
// without the token or the code themselves. handleOpenURL reports every URL that reaches
// the page: a sign-in's answer must never be one of them.
function handleOpenURL(url) {
  e2e.report('handleOpenURL ' + url);
}
(function () {
  'use strict';
  var labels = ['success', 'forged state', 'another key', 'wrong audience', 'expired',
                'cancelled'];
  function describe(credential) {
    var name = credential.fullName || {};
    return 'ok user=' + credential.user + ' email=' + credential.email + ' name=' +
        name.givenName + ' ' + name.familyName + ' state=' + credential.state + ' token=' +
        (credential.identityToken.split('.').length === 3 ? 'signed' : 'other') + ' code=' +
        (/^e2e-apple-code-\d+$/.test(credential.authorizationCode) ? 'given' : 'other') +
        ' keys=' + Object.keys(credential).sort().join(',');
  }
  e2e.run(function () {
    return labels.reduce(function (previous, label) {
      return previous.then(function () {
        return e2e.call('SignInWithApple', 'signin', [{requestedScopes: [0, 1]}]).then(
            function (credential) { e2e.report(label + ' ' + describe(credential)); },
            function (error) { e2e.report(label + ' error ' + JSON.stringify(error)); });
      });
    }, Promise.resolve());
  });
})();
