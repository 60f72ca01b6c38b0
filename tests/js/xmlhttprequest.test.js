// XMLHttpRequest against the loopback server: event sequences, response types, headers, bodies, reuse.
const base = __httpBase;
waitDone();

function track(xhr, events) {
  for (const name of ['onloadstart', 'onload', 'onloadend', 'onreadystatechange', 'onabort', 'onerror', 'ontimeout']) {
    xhr[name] = function() { events.push(name.substring(2) + ':' + this.readyState); };
  }
}

const steps = [];
function next() { const s = steps.shift(); if (s) s(); else done(); }

// Success with JSON, headers case-insensitive, all headers lower-cased without the status line.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  const events = [];
  track(xhr, events);
  checkEq(xhr.readyState, 0, 'fresh: UNSENT');
  checkEq(xhr.timeout, 10000, 'default time-out');
  checkEq(xhr.open('GET', base + '/json'), true, 'open');
  checkEq(xhr.open('GET', base + '/json'), false, 'open again while OPENED is refused');
  xhr.responseType = 'json';
  checkEq(xhr.responseType, 'json', 'responseType reads back');
  checkEq(xhr.response, null, 'json before DONE is null');
  xhr.onloadend = function() {
    events.push('loadend:' + this.readyState);
    checkEq(events.join(' '), 'readystatechange:1 loadstart:1 readystatechange:4 load:4 loadend:4', 'success events');
    checkEq(xhr.status, 200, 'status');
    checkEq(xhr.statusText, 'OK', 'status text');
    checkEq(xhr.response.name, 'quarn', 'json response');
    checkEq(xhr.response.list.length, 3, 'json array');
    check(xhr.response !== xhr.response, 'each read parses anew');
    checkEq(xhr.getResponseHeader('CONTENT-TYPE'), 'application/json', 'case-insensitive header');
    checkEq(xhr.getResponseHeader('X-Missing'), '', 'missing header');
    const all = xhr.getAllResponseHeaders();
    check(all.indexOf('content-type: application/json\n') >= 0, 'all headers: ' + all);
    check(all.indexOf('HTTP/') < 0, 'no status line in all headers');
    checkEq(xhr.__mimeType, 'application/json', 'mime type from the header');
    xhr.overrideMimeType('text/x-over');
    checkEq(xhr.__mimeType, 'text/x-over', 'override');
    checkEq(xhr.responseXML, null, 'responseXML');
    checkEq(xhr.withCredentials, undefined, 'withCredentials');
    checkEq(xhr.open('GET', base + '/json'), false, 'DONE cannot be opened again');
    next();
  };
  xhr.send();
});

// 404 is an answer: DONE with load and loadend.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  const events = [];
  track(xhr, events);
  xhr.open('get', base + '/status/404');
  xhr.onloadend = function() {
    checkEq(events.join(' '), 'readystatechange:1 loadstart:1 readystatechange:4 load:4', '404 events');
    checkEq(xhr.status, 404, '404 status');
    checkEq(xhr.statusText, 'not found', 'platform phrase');
    checkEq(xhr.responseText, 'status 404', '404 body');
    next();
  };
  xhr.send();
});

// Array buffers: null before DONE, a new buffer at every read.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  xhr.responseType = 'arraybuffer';
  checkEq(xhr.responseType, 'arraybuffer', 'arraybuffer type');
  xhr.open('GET', base + '/binary');
  checkEq(xhr.response, null, 'arraybuffer before DONE');
  xhr.onload = function() {
    const a = xhr.response;
    const b = xhr.response;
    check(a instanceof ArrayBuffer, 'an ArrayBuffer');
    check(a !== b, 'distinct buffers');
    checkEq(a.byteLength, 256, 'byte length');
    const bytes = new Uint8Array(a);
    checkEq(bytes[0], 0, 'first byte');
    checkEq(bytes[255], 255, 'last byte');
    checkEq(new Uint8Array(b)[128], 128, 'second read has the bytes');
    checkEq(xhr.responseText, '', 'no text for binary');
    next();
  };
  xhr.send();
});

// Blob is refused.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  xhr.responseType = 'blob';
  checkEq(xhr.responseType, undefined, 'blob reads undefined');
  xhr.responseType = 'nonsense';
  checkEq(xhr.responseType, undefined, 'an unknown type leaves the type');
  xhr.open('GET', base + '/hello');
  xhr.onload = function() {
    checkEq(xhr.response, undefined, 'blob response refused');
    next();
  };
  xhr.send();
});

// Typed-array bodies from their byte offset; a mixed-case method is still POST.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  xhr.responseType = 'arraybuffer';
  const buf = new ArrayBuffer(8);
  const all = new Uint8Array(buf);
  for (let i = 0; i < 8; i++) all[i] = 10 + i;
  all[3] = 0;
  xhr.open('Post', base + '/echo');
  xhr.onload = function() {
    const got = Array.from(new Uint8Array(xhr.response));
    checkEq(JSON.stringify(got), '[12,0,14]', 'typed array from its offset');
    next();
  };
  xhr.send(new Uint8Array(buf, 2, 3));
});

// An array buffer body, whole.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  xhr.open('PUT', base + '/echo');
  xhr.onload = function() {
    checkEq(xhr.responseText, 'abc', 'array buffer body');
    next();
  };
  xhr.send(new Uint8Array([97, 98, 99]).buffer);
});

// A string body with GET is dropped.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  xhr.open('GET', base + '/echo');
  xhr.onload = function() {
    checkEq(xhr.responseText, '', 'GET sends no body');
    next();
  };
  xhr.send('dropped');
});

// Repeated request headers join with a comma.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  xhr.open('GET', base + '/headers');
  xhr.setRequestHeader('X-Dup', 'a');
  xhr.setRequestHeader('X-Dup', 'b');
  xhr.setRequestHeader('X-Num', 42);
  xhr.onload = function() {
    check(xhr.responseText.indexOf('X-Dup: a,b\n') >= 0, 'joined header: ' + xhr.responseText);
    check(xhr.responseText.indexOf('X-Num: 42\n') >= 0, 'number value');
    next();
  };
  xhr.send();
});

// Refusals: send before open, bad arguments, abort before any send, a tiny time-out.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  const events = [];
  track(xhr, events);
  xhr.send();
  xhr.abort();
  checkEq(events.length, 0, 'send without open and abort before send do nothing');
  checkEq(xhr.readyState, 0, 'still UNSENT');
  xhr.send(true);
  xhr.timeout = 0;
  checkEq(xhr.timeout, 2000, 'timeout 0 reads 2000');
  xhr.timeout = 3000;
  checkEq(xhr.timeout, 5000, 'timeout 3000 reads 5000');
  next();
});

// Abort after completion: abort and loadend only, and the object can be opened again.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  const events = [];
  xhr.open('GET', base + '/hello');
  xhr.onload = function() {
    track(xhr, events);
    setTimeoutLike(function() {
      events.length = 0;
      xhr.abort();
      checkEq(events.join(' '), 'abort:4 loadend:4', 'abort after completion');
      checkEq(xhr.readyState, 0, 'UNSENT after abort');
      checkEq(xhr.open('GET', base + '/hello'), true, 'reopen after abort');
      next();
    });
  };
  xhr.send();
});

// Runs f after the current event has finished (on a later tick).
function setTimeoutLike(f) {
  const x = new jsb.XMLHttpRequest();
  x.open('GET', base + '/hello');
  x.onloadend = f;
  x.send();
}

next();
