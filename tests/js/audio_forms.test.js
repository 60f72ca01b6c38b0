// play2d's four forms on a tone made by sox, a profile's instance limit, profiles by id and by name, and
// finish callbacks: none for a sound stopped by script, one for a sound that ends by itself.
const AE = jsb.AudioEngine;
const tone = __writablePath + '/tone.wav';
__takeLog();

const forms = [
  {args: [tone], loop: false, volume: 1},
  {args: [tone, true], loop: true, volume: 1},
  {args: [tone, false, 0.25], loop: false, volume: 0.25},
  {args: [tone, false, 0.5, null], loop: false, volume: 0.5},
  {args: [tone, false, 0.75, undefined], loop: false, volume: 0.75},
];
const ids = forms.map(function(f) {
  const id = AE.play2d.apply(null, f.args);
  check(id >= 0, 'plays: ' + JSON.stringify(f.args.length));
  checkEq(AE.isLoop(id), f.loop, 'loop of the ' + f.args.length + '-argument form');
  checkEq(AE.getVolume(id), f.volume, 'volume of the ' + f.args.length + '-argument form');
  checkEq(AE.getState(id), 1, 'playing');
  return id;
});

// A path that is not text names the one-argument form and the refused argument; the count was right, so no
// count line follows.
checkEq(AE.play2d(true), undefined, 'a boolean path fails');
const lines = __takeLog().join('\n');
check(lines.indexOf('js_qn_AudioEngine_play2d_static__SWIG_3') >= 0, 'the form is named: ' + lines);
check(lines.indexOf('argument 1 must be a string, not a boolean') >= 0, 'the argument is named: ' + lines);
check(lines.indexOf('wrong number of arguments') < 0, 'no count line: ' + lines);
checkEq(AE.play2d(tone, false, 1, null, 5), undefined, 'five arguments fail');

// A profile with a limit of one: the copy the engine keeps is found by id and by name; a second play is refused.
const limited = new jsb.AudioProfile();
limited.name = 'one-at-a-time';
limited.maxInstances = 1;
const first = AE.play2d(tone, false, 1, limited);
check(first >= 0, 'the first play under the profile');
checkEq(AE.play2d(tone, false, 1, limited), -1, 'the second is refused by the profile limit');
const byId = AE.getProfile(first);
checkEq(byId.name, 'one-at-a-time', 'the profile of the sound');
check(AE.getProfile('one-at-a-time') === byId, 'the same record by name');
checkEq(byId.maxInstances, 1, 'its limit');
checkEq(AE.getProfile('no such profile'), null, 'an unknown name');
AE.stop(first);
check(AE.play2d(tone, false, 1, limited) >= 0, 'playable again once the first stopped');

// Finish callbacks: a stopped sound never calls its callback; the sound left alone calls it once.
let stoppedCalls = 0;
AE.setFinishCallback(ids[0], function() { stoppedCalls++; });
AE.stop(ids[0]);
checkEq(AE.getState(ids[0]), -1, 'stopped sounds are forgotten');
AE.stop(ids[1]);  // the looping one never ends by itself
let naturalCalls = 0;
waitDone();
AE.setFinishCallback(ids[2], function(id, path) {
  naturalCalls++;
  checkEq(id, ids[2], 'the id');
  checkEq(path, tone, 'the path');
  checkEq(naturalCalls, 1, 'once');
  checkEq(stoppedCalls, 0, 'nothing for the stopped sound');
  AE.stopAll();
  done();
});
