// The audio script module: AudioProfile records, the AudioEngine statics with their argument rules, a
// sound with its finish callback, preload callbacks, and the PCM functions.
const AE = jsb.AudioEngine;
const tone = __writablePath + '/tone.wav';

check(typeof AE === 'function' && typeof jsb.AudioProfile === 'function', 'both classes are on jsb');
const engineObject = new AE(1, 2);
checkEq(typeof engineObject.play2d, 'undefined', 'an instance has no members of its own');

// AudioProfile: the constructor ignores its arguments; the fields convert by their rules.
const p = new jsb.AudioProfile('named', 5);
checkEq(p.name, '', 'empty name');
checkEq(p.maxInstances, 0, 'no limit');
checkEq(p.minDelay, 0, 'no delay');
p.name = 12;
checkEq(p.name, '12', 'a number becomes text');
p.name = true;
checkEq(p.name, '', 'a boolean clears the name');
p.maxInstances = -1;
checkEq(p.maxInstances, 4294967295, 'unsigned 32-bit');
p.minDelay = '0.25';
checkEq(p.minDelay, 0.25, 'a numeric string');

// Limits and unknown ids.
checkEq(AE.setMaxAudioInstance(0), false, '0 refused');
checkEq(AE.setMaxAudioInstance(25), false, '25 refused');
checkEq(AE.setMaxAudioInstance(24), true, '24 taken');
checkEq(AE.getMaxAudioInstance(), 24, 'the limit');
checkEq(AE.getProfile(12345), null, 'no sound, no profile');
checkEq(AE.getState(12345), -1, 'unknown id');
checkEq(AE.play2d(), undefined, 'no argument fails');
checkEq(AE.play2d(__writablePath + '/none.wav'), -1, 'a missing file is refused');
checkEq(AE.isEnabled(), true, 'enabled');

// The default profile is one record: the same wrapper while alive, and the engine's record in place.
const def = AE.getDefaultProfile();
check(def === AE.getDefaultProfile(), 'the same object');
def.maxInstances = 7;
checkEq(AE.getDefaultProfile().maxInstances, 7, 'changed in place');
def.maxInstances = 0;

// PCM functions.
const header = AE.getPCMHeader(tone);
checkEq(JSON.stringify(header), '{"totalFrames":4410,"sampleRate":22050,"bytesPerFrame":4,"channelCount":2,"audioFormat":3}',
        'header');
const missing = AE.getPCMHeader(123);
checkEq(missing.totalFrames + missing.audioFormat, 0, 'the file "123" does not exist');
checkEq(AE.getPCMHeader(), undefined, 'no argument fails');
checkEq(AE.getPCMHeader(true), undefined, 'a boolean url fails');
checkEq(AE.getOriginalPCMBuffer(tone), undefined, 'one argument fails');
const right = AE.getOriginalPCMBuffer(tone, 1);
check(right instanceof ArrayBuffer, 'an ArrayBuffer');
checkEq(right.byteLength, 4410 * 2, 'one channel, 2 bytes a frame');
checkEq(AE.getOriginalPCMBuffer(tone, 2).byteLength, 0, 'no third channel');

// A preload callback, then a sound to its natural end.
checkEq(AE.preload(tone, {}), undefined, 'an object is no callback');
AE.preload(tone, null);
waitDone();
AE.preload(tone, function(ok) {
  checkEq(ok, true, 'loaded');
  const id = AE.play2d(tone, false, 0.5, null);
  check(id >= 0, 'started');
  checkEq(AE.getState(id), 1, 'playing');
  checkEq(AE.getVolume(id), 0.5, 'volume');
  let calls = 0;
  AE.setFinishCallback(id, function(finishedId, path) {
    calls++;
    checkEq(finishedId, id, 'the id');
    checkEq(path, tone, 'the path as passed');
    checkEq(AE.getState(id), -1, 'forgotten before the callback');
    checkEq(calls, 1, 'once');
    // After end the default profile's wrapper no longer reaches the deleted record.
    AE.end();
    checkEq(def.maxInstances, undefined, 'a stale profile reads nothing');
    def.maxInstances = 3;
    done();
  });
  checkEq(AE.setFinishCallback(id, 5), undefined, 'a number is no callback (the old one stays)');
});
