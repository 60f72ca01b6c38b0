// The game's services, one after another: sound, local storage, HTTP, WebSocket, Socket.IO and the hot
// update. Each step calls `next` once when it is over (with a failure said in its line); the network steps
// use the peers the game's configuration names ({http, ws, sio, update}).
const fu = jsb.FileUtils.getInstance();

function audio(say, next) {
  const AE = jsb.AudioEngine;
  const music = AE.play2d('sounds/music.wav', true, 0.4);
  const blip = AE.play2d('sounds/blip.wav', false, 1);
  if (blip < 0 || music < 0) {
    say('audio: failed to start (effect ' + blip + ', music ' + music + ')');
    return next();
  }
  AE.setFinishCallback(blip, function (id, path) {
    // The music loops on while the effect has ended.
    say('audio: effect ' + path + ' finished, music ' + (AE.getState(music) === 1 ? 'playing' : 'stopped'));
    AE.stop(music);
    next();
  });
}

function storage(say, next) {
  const ls = sys.localStorage;
  const runs = Number(ls.getItem('showcase.runs') || '0') + 1;
  ls.setItem('showcase.runs', runs);
  ls.setItem('showcase.best', JSON.stringify({ score: 1200 + runs, name: 'quarn' }));
  const best = JSON.parse(ls.getItem('showcase.best'));
  ls.removeItem('showcase.scratch');
  say('storage: run ' + ls.getItem('showcase.runs') + ', best ' + best.score + ' by ' + best.name + ', ' + ls.length + ' keys');
  next();
}

function fetchJsonAndBinary(cfg, say, next) {
  let pending = 2;
  const done = () => { if (--pending === 0) next(); };
  const json = new jsb.XMLHttpRequest();
  json.open('GET', cfg.http + '/json');
  json.responseType = 'json';
  json.onload = function () {
    say('xhr: json ' + json.status + ' name=' + json.response.name + ' list=' + json.response.list.join(','));
    done();
  };
  json.onerror = function () { say('xhr: json failed'); done(); };
  json.send();
  const bin = new jsb.XMLHttpRequest();
  bin.open('GET', cfg.http + '/binary');
  bin.responseType = 'arraybuffer';
  bin.onload = function () {
    const bytes = new Uint8Array(bin.response);
    say('xhr: binary ' + bytes.length + ' bytes, sum ' + bytes.reduce((a, b) => a + b, 0));
    done();
  };
  bin.onerror = function () { say('xhr: binary failed'); done(); };
  bin.send();
}

function websocket(cfg, say, next) {
  const ws = new jsb.WebSocket(cfg.ws);
  const got = [];
  ws.onopen = function () { ws.send('hello from the showcase'); ws.send(new Uint8Array([7, 8, 9]).buffer); };
  ws.onmessage = function (ev) {
    got.push(typeof ev.data === 'string' ? ev.data : '[' + new Uint8Array(ev.data).join(',') + ']');
    if (got.length === 2) ws.close();
  };
  ws.onerror = function () { say('websocket: error'); };
  ws.onclose = function (ev) { say('websocket: echoed ' + got.join(' + ') + ', closed ' + ev.code); next(); };
}

function socketio(cfg, say, next) {
  const chat = jsb.SocketIO.connect(cfg.sio + '/chat');
  let echoed = '';
  chat.on('connect', function () { chat.emit('echo', JSON.stringify({ from: 'showcase', text: 'gg' })); });
  chat.on('echo', function (data) {
    const msg = JSON.parse(JSON.parse(data));
    echoed = msg.from + ': ' + msg.text;
    chat.disconnect();
  });
  chat.on('disconnect', function () { say('socketio: echo from ' + echoed + ', disconnected'); next(); });
  chat.on('error', function (e) { say('socketio: error ' + e); next(); });
}

// The bundle's content is version 1.0; the update server publishes 1.1 with a new level file.
function hotUpdate(cfg, say, next) {
  const base = cfg.update;
  const local = fu.getWritablePath() + 'showcase-project.manifest';
  fu.writeStringToFile(JSON.stringify({
    version: '1.0', packageUrl: base + '/files/', remoteManifestUrl: base + '/files/project.manifest',
    remoteVersionUrl: base + '/files/version.manifest', assets: {},
  }), local);
  const storagePath = fu.getWritablePath() + 'showcase-update/';
  const am = new jsb.AssetsManager(local, storagePath);
  am.setEventCallback(function (e) {
    const code = e.getEventCode();
    if (code === 3) {
      am.update();
    } else if (code === 4 || code === 8) {
      const level = JSON.parse(fu.getStringFromFile(storagePath + 'data/level2.json') || '{}');
      say('hot update: version ' + am.getLocalManifest().getVersion() + ', ' + e.getDownloadedFiles() + ' files, level2 "' +
          level.title + '"');
      next();
    } else if (code === 0 || code === 1 || code === 2 || code === 9 || code === 10) {
      say('hot update: failed with event ' + code + ' ' + e.getMessage());
      next();
    }
  });
  am.checkUpdate();
  globalThis.showcaseUpdater = am;  // kept while the update runs
}

// Runs the steps in order, then calls `finished`.
function run(cfg, say, finished) {
  const steps = [(next) => audio(say, next), (next) => storage(say, next)];
  if (cfg.http && cfg.ws && cfg.sio && cfg.update) {
    steps.push((next) => fetchJsonAndBinary(cfg, say, next), (next) => websocket(cfg, say, next),
               (next) => socketio(cfg, say, next), (next) => hotUpdate(cfg, say, next));
  } else {
    steps.push((next) => { say('network: skipped, no showcase.json in the writable directory'); next(); });
  }
  let i = 0;
  const next = () => { if (i < steps.length) steps[i++](next); else finished(); };
  next();
}

module.exports = { run };
