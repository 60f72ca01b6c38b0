// jsb.Downloader from script against the loopback server: task objects, callbacks with plain task objects,
// rooting while tasks are pending, the synchronous error for an empty URL, the abort error.
const base = __httpBase;
waitDone();

const steps = [];
function next() { const s = steps.shift(); if (s) s(); else done(); }

checkEq(typeof jsb.Downloader, 'function', 'Downloader class');
checkEq(typeof jsb.DownloadTask, 'function', 'DownloadTask class');
const hints = new jsb.DownloaderHints();
checkEq(hints.countOfMaxProcessingTasks, 6, 'hints default count');
checkEq(hints.timeoutInSeconds, 45, 'hints default time-out');
checkEq(hints.tempFileNameSuffix, '.tmp', 'hints default suffix');
hints.countOfMaxProcessingTasks = 2;
checkEq(hints.countOfMaxProcessingTasks, 2, 'hints count set');

const dir = __writablePath + '/';

// A file task: the created task object, then the success callback with a plain task object.
steps.push(function() {
  const d = new jsb.Downloader(hints);
  d.onSuccess = function(task) {
    checkEq(this, d, 'callbacks run with the downloader as this');
    checkEq(Object.keys(task).join(','), 'identifier,requestURL,storagePath', 'plain task object');
    checkEq(task instanceof jsb.DownloadTask, false, 'not the DownloadTask object');
    checkEq(task.identifier, 'bin', 'identifier');
    checkEq(task.requestURL, base + '/binary', 'url');
    next();
  };
  d.onError = function(task, code, platformCode, message) { checkEq(message, '', 'no error expected'); next(); };
  const t = d.createDownloadTask(base + '/binary', dir + 'binary.bin', 'bin');
  checkEq(t instanceof jsb.DownloadTask, true, 'a DownloadTask comes back');
  checkEq(t.identifier, 'bin', 'task identifier');
  checkEq(t.storagePath, dir + 'binary.bin', 'task storage path');
});

// Missing file: the error callback with the status message; header object and identifier forms.
steps.push(function() {
  const d = new jsb.Downloader();
  d.setOnTaskError(function(task, code, platformCode, message) {
    checkEq(task.identifier, 'missing', 'error task identifier');
    checkEq(code, -3, 'platform failure');
    checkEq(platformCode, 0, 'second code');
    checkEq(message, 'Downloader: Failed to download ' + base + '/status/404 with status code (404)', 'message');
    next();
  });
  const t = d.createDownloadFileTask(base + '/status/404', dir + 'missing.bin', {'X-Test': 1}, 'missing');
  checkEq(JSON.stringify(t.header), '{"X-Test":"1"}', 'header object as strings');
});

// An empty URL is reported before the call returns; null comes back.
steps.push(function() {
  const d = new jsb.Downloader();
  const seen = [];
  d.onError = function(task, code, platformCode, message) { seen.push(code + ' ' + message); };
  const t = d.createDownloadTask('', dir + 'x.bin');
  checkEq(t, null, 'no task');
  checkEq(seen.join('|'), '-1 URL or storage path is empty.', 'synchronous error');
  next();
});

// Abort: the error callback with -3, -4 and "downloadFile:abort".
steps.push(function() {
  const d = new jsb.Downloader();
  d.onError = function(task, code, platformCode, message) {
    checkEq(code, -3, 'abort code');
    checkEq(platformCode, -4, 'abort second code');
    checkEq(message, 'downloadFile:abort', 'abort message');
    next();
  };
  const t = d.createDownloadTask(base + '/hold?ms=5000', dir + 'held.bin', 'held');
  d.abort(t);
});

// Rooting: a downloader nobody references survives a collection while its task is pending.
steps.push(function() {
  (function() {
    const d = new jsb.Downloader();
    d.onSuccess = function(task) { checkEq(task.identifier, 'rooted', 'the unreferenced downloader reported'); next(); };
    d.createDownloadTask(base + '/binary', dir + 'rooted.bin', 'rooted');
  })();
  jsb.garbageCollect();
});

next();
