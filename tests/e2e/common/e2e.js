// Helpers for the end-to-end test pages: report lines to the host's log (the test script
// reads them from stderr), call plugins as promises, and end the run.
(function () {
  'use strict';
  function report(message) {
    ondrel.exec(null, null, 'Console', 'logLevel', ['LOG', 'E2E ' + message]);
  }
  window.e2e = {
    report: report,
    call: function (service, action, args) {
      return new Promise(function (resolve, reject) {
        ondrel.exec(resolve, reject, service, action, args || []);
      });
    },
    finish: function () { ondrel.exec(null, null, 'Probe', 'finish', []); },
    // Runs an async test body once the bridge is up; failures are reported, and the run ends.
    run: function (body) {
      document.addEventListener('deviceready', function () {
        Promise.resolve().then(body).catch(function (error) {
          report('error ' + (error && error.stack ? error.stack : JSON.stringify(error)));
        }).then(function (keepRunning) {
          if (keepRunning !== true) window.e2e.finish();
        });
      });
    },
    sleep: function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  };
})();
