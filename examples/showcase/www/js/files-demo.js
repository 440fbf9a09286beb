// Persistent files: writes a text file into the persistent file system, lists the folder
// with each item's size, reads a file back and removes it, all through the file plugin.
(function () {
  'use strict';

  function call(action, args) {
    return new Promise(function (resolve, reject) {
      ondrel.exec(resolve, reject, 'File', action, args || []);
    });
  }

  // The file-system URL of an entry answered by the plugin.
  function entryURL(entry) {
    return 'odlfile://localhost/' + entry.filesystemName + encodeURI(entry.fullPath);
  }

  function describeError(error) {
    var names = {1: 'not found', 5: 'bad name', 6: 'not allowed', 9: 'invalid change',
      12: 'already exists'};
    return typeof error === 'number' ? 'error ' + error + ' (' + (names[error] || 'failed') + ')'
      : JSON.stringify(error);
  }

  document.addEventListener('deviceready', function () {
    var card = document.createElement('section');
    card.className = 'card';
    card.innerHTML =
      '<h2>Persistent files</h2>' +
      '<p>Files kept in the application\'s persistent file system, listed by the plugin.</p>' +
      '<input id="files-name" size="16" value="note.txt"> ' +
      '<input id="files-text" size="24" value="Hello, files">' +
      '<button id="files-write">Write</button> <button id="files-list">List</button>' +
      '<ul id="files-entries"></ul>' +
      '<pre class="result" id="files-result"></pre>';
    document.querySelector('main').appendChild(card);

    var result = document.getElementById('files-result');
    var root = null;

    function persistentRoot() {
      if (root) return Promise.resolve(root);
      return call('requestFileSystem', [1, 0]).then(function (fileSystem) {
        root = fileSystem.root;
        return root;
      });
    }

    function showEntry(entry) {
      var item = document.createElement('li');
      var label = document.createElement('span');
      label.textContent = entry.name + (entry.isDirectory ? '/' : '');
      item.appendChild(label);
      if (entry.isFile) {
        call('getFileMetadata', [entryURL(entry)]).then(function (metadata) {
          label.textContent += ' (' + metadata.size + ' bytes, ' + metadata.type + ')';
        });
        var read = document.createElement('button');
        read.textContent = 'Read';
        read.addEventListener('click', function () {
          call('readAsText', [entryURL(entry), 'UTF-8', 0, -1]).then(function (text) {
            result.textContent = entry.fullPath + ':\n' + text;
          }, function (error) { result.textContent = 'read: ' + describeError(error); });
        });
        item.appendChild(read);
      }
      var remove = document.createElement('button');
      remove.textContent = 'Remove';
      remove.addEventListener('click', function () {
        call(entry.isDirectory ? 'removeRecursively' : 'remove', [entryURL(entry)]).then(list,
          function (error) { result.textContent = 'remove: ' + describeError(error); });
      });
      item.appendChild(remove);
      return item;
    }

    function list() {
      return persistentRoot().then(function (dir) {
        return call('readEntries', [entryURL(dir)]);
      }).then(function (entries) {
        var listing = document.getElementById('files-entries');
        listing.textContent = '';
        entries.forEach(function (entry) { listing.appendChild(showEntry(entry)); });
        if (!entries.length) listing.textContent = 'The folder is empty.';
      }, function (error) { result.textContent = 'list: ' + describeError(error); });
    }

    function write() {
      var name = document.getElementById('files-name').value;
      var text = document.getElementById('files-text').value;
      persistentRoot().then(function (dir) {
        return call('getFile', [entryURL(dir), name, {create: true}]);
      }).then(function (entry) {
        return call('write', [entryURL(entry), text, 0]).then(function (written) {
          result.textContent = 'wrote ' + written + ' bytes to ' + entry.fullPath;
        });
      }).then(list, function (error) { result.textContent = 'write: ' + describeError(error); });
    }

    document.getElementById('files-write').addEventListener('click', write);
    document.getElementById('files-list').addEventListener('click', list);
    list();
  });
})();
