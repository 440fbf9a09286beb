// Camera: chooses a picture from the photo library (or takes one with the camera, where the
// machine has one) through the camera plugin, which answers with the picture made upright,
// scaled to fit 640 x 640 and encoded as JPEG, shown here from its data URL.
(function () {
  'use strict';

  var DATA_URL = 0, PHOTO_LIBRARY = 0, CAMERA = 1, JPEG = 0, PICTURE = 0;

  function takePicture(source) {
    return new Promise(function (resolve, reject) {
      // quality, destination, source, width, height, encoding, media, editing, upright
      ondrel.exec(resolve, reject, 'Camera', 'takePicture',
        [80, DATA_URL, source, 640, 640, JPEG, PICTURE, false, true]);
    });
  }

  document.addEventListener('deviceready', function () {
    var card = document.createElement('section');
    card.className = 'card';
    card.innerHTML =
      '<h2>Camera</h2>' +
      '<p>Choose a picture: the plugin returns it upright, fitted into 640 &times; 640, as a ' +
      'JPEG.</p>' +
      '<button id="camera-library-button">Choose a picture</button> ' +
      '<button id="camera-take-button">Take a picture</button> ' +
      '<button id="camera-cleanup-button">Clean up</button>' +
      '<p class="result" id="camera-result"></p>' +
      '<img id="camera-picture" alt="" style="max-width: 100%; display: none">';
    document.querySelector('main').appendChild(card);

    var result = document.getElementById('camera-result');
    var picture = document.getElementById('camera-picture');

    function show(source) {
      result.textContent = 'Waiting for the picture\u2026';
      takePicture(source).then(function (dataURL) {
        picture.onload = function () {
          result.textContent = 'JPEG of ' + picture.naturalWidth + ' \u00d7 ' +
            picture.naturalHeight + ' pixels, ' + Math.round(dataURL.length * 3 / 4 / 1024) +
            ' KiB';
        };
        picture.src = dataURL;
        picture.style.display = 'block';
      }, function (error) {
        result.textContent = 'No picture: ' + error;
      });
    }

    document.getElementById('camera-library-button').addEventListener('click', function () {
      show(PHOTO_LIBRARY);
    });
    document.getElementById('camera-take-button').addEventListener('click', function () {
      show(CAMERA);
    });
    document.getElementById('camera-cleanup-button').addEventListener('click', function () {
      ondrel.exec(function () { result.textContent = 'Temporary pictures removed'; },
        function (error) { result.textContent = 'Cleanup failed: ' + error; },
        'Camera', 'cleanup', []);
    });
  });
})();
