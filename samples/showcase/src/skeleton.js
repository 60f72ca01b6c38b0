// The hero: a skeleton read from the bundle's JSON and atlas, walking then mixing into idle, with its
// listeners counting what the animation state reports.
function build(say) {
  const hero = spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/hero.atlas');
  if (!hero) throw new Error('the hero skeleton did not load');
  const heard = { start: [], complete: 0, events: [] };
  hero.setStartListener(function (entry) { heard.start.push(entry.animation.name); });
  hero.setCompleteListenerNative(function () { heard.complete++; });
  hero.setEventListener(function (entry, ev) { heard.events.push(ev.data.name + ':' + ev.intValue); });
  hero.setMix('walk', 'idle', 0.25);
  hero.setAnimation(0, 'walk', false);
  hero.addAnimation(0, 'idle', true);
  let reported = false;
  let idleTime = 0;
  let onReport = null;
  return {
    hero, heard,
    tick(dt) {
      hero.update(dt);
      if (heard.start.indexOf('idle') >= 0) idleTime += dt;
      if (!reported && idleTime >= 0.5) {
        reported = true;
        const arm = hero.findBone('arm');
        say('skeleton: mixed walk into idle, events ' + heard.events.join(',') + ', completes ' + heard.complete +
            ', arm bone ' + (arm ? 'found' : 'missing'));
        if (onReport) onReport();
      }
    },
    // Runs fn once the hero has played into idle and reported (now, if it has).
    whenReported(fn) {
      if (reported) fn();
      else onReport = fn;
    },
  };
}

module.exports = { build };
