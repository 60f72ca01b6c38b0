// XMLHttpRequest failures: refused connections, time-outs in scheduler time, abort in flight, and reuse
// after each without old bodies, headers or responses.
const base = __httpBase;
waitDone();

function track(xhr, events) {
  for (const name of ['onloadstart', 'onload', 'onloadend', 'onreadystatechange', 'onabort', 'onerror', 'ontimeout']) {
    xhr[name] = function() { events.push(name.substring(2) + ':' + this.readyState); };
  }
}
const steps = [];
function next() { const s = steps.shift(); if (s) s(); else done(); }

// Network error: error and loadend, the object stays OPENED with status 0.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  const events = [];
  track(xhr, events);
  xhr.open('GET', 'http://127.0.0.1:1/');
  xhr.onloadend = function() {
    events.push('loadend:' + this.readyState);
    checkEq(events.join(' '), 'readystatechange:1 loadstart:1 error:1 loadend:1', 'network error events');
    checkEq(xhr.status, 0, 'status 0');
    checkEq(xhr.statusText, '', 'no status text');
    next();
  };
  xhr.send();
});

// Time-out: ontimeout from the scheduler's timer, readyState 0 until the cancelled exchange ends (loadend).
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  const events = [];
  track(xhr, events);
  xhr.timeout = 200;
  checkEq(xhr.timeout, 2200, 'timeout reads 2 s more');
  xhr.open('GET', base + '/hold?ms=5000');
  xhr.ontimeout = function() {
    events.push('timeout:' + this.readyState);
  };
  xhr.onloadend = function() {
    events.push('loadend:' + this.readyState);
    checkEq(events.join(' '), 'readystatechange:1 loadstart:1 timeout:1 loadend:0', 'time-out events (UNSENT right after)');
    checkEq(xhr.status, 0, 'nothing stored');
    // Reuse after the time-out.
    checkEq(xhr.open('GET', base + '/hello'), true, 'reopen after time-out');
    xhr.timeout = 0;
    xhr.onloadend = function() {
      checkEq(xhr.responseText, 'hello', 'the reused object reads the new answer');
      next();
    };
    xhr.send();
  };
  xhr.send();
});

// Abort in flight; the late answer of the aborted exchange never shows, and a reused object sends no old
// body and no old headers.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  const events = [];
  track(xhr, events);
  xhr.open('POST', base + '/hold?ms=300');
  xhr.setRequestHeader('X-Old', 'yes');
  xhr.send('first body');
  xhr.abort();
  checkEq(events.join(' '), 'readystatechange:1 loadstart:1 readystatechange:4 abort:4 loadend:4', 'abort events');
  checkEq(xhr.readyState, 0, 'UNSENT after abort');
  events.length = 0;
  xhr.open('POST', base + '/echo');
  xhr.onloadend = function() {
    events.push('loadend:' + this.readyState);
    checkEq(xhr.responseText, '', 'no old body');
    checkEq(xhr.status, 200, 'new status');
    checkEq(events.join(' '), 'readystatechange:1 loadstart:1 readystatechange:4 load:4 loadend:4', 'reuse events');
    const check2 = new jsb.XMLHttpRequest();
    check2.open('GET', base + '/hold?ms=600');
    check2.onloadend = function() {
      // By now the aborted exchange has answered too; nothing of it reached the object.
      checkEq(events.length, 5, 'no late events from the aborted exchange');
      checkEq(xhr.responseText, '', 'response untouched');
      next();
    };
    check2.send();
  };
  xhr.send();
});

// Headers of an earlier exchange are gone after open.
steps.push(function() {
  const xhr = new jsb.XMLHttpRequest();
  xhr.open('GET', base + '/repeated');
  xhr.onload = function() {
    checkEq(xhr.getResponseHeader('x-rep'), 'a, b', 'a repeated field arrives joined');
    xhr.abort();
    xhr.open('GET', base + '/hello');
    checkEq(xhr.getResponseHeader('x-rep'), '', 'open forgets the previous response');
    checkEq(xhr.responseText, '', 'and its text');
    next();
  };
  xhr.send();
});

next();
