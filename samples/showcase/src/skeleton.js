// The hero: a skeleton read from the bundle's JSON and atlas, walking then mixing into idle, with its
// listeners counting what the animation state reports. With a 2D layer to stand on, it is drawn: its
// atlas page is the middleware texture over the page image, its node carries a dynamic render entity the
// batcher walks, and the middleware manager (driven each frame by the game) updates it and hands its
// vertices to the batcher. Without one it is only animated.
const UUID = 'showcase-hero';

function drawnHero(layer, material, page) {
  const texture = new middleware.Texture2D();
  texture.setRealTexture(page.texture);
  texture.setPixelsWide(page.width);
  texture.setPixelsHigh(page.height);
  texture.setRealTextureIndex(0);
  const fu = jsb.FileUtils.getInstance();
  if (!spine.initSkeletonData(UUID, fu.getStringFromFile('spine/hero.json'), fu.getStringFromFile('spine/hero.atlas'),
                              { 'hero.png': texture }, 1)) {
    return null;
  }
  const hero = new spine.SkeletonAnimation();
  hero.initWithUUID(UUID);
  // Placed by its node on the canvas: skeleton units are canvas units at scale 1, the root at its feet.
  const place = layer.layout.hero;
  const node = new jsb.Node('hero');
  layer.canvas.addChild(node);
  node.setLayer(layer.UI_2D);
  layer.activate(node);
  node.setPositionInternal(place.x, place.y, 0, false);
  node.setScaleInternal(place.scale, place.scale, 1, false);
  const entity = new n2d.RenderEntity(1);  // dynamic: the skeleton makes its draw infos
  entity.node = node;
  new Uint8Array(entity.getEntitySharedBufferForJS())[10] = 1;  // enabled
  hero.setUseTint(false);
  // World-space vertices: the middleware transforms the skeleton by its node (the sprite program has no
  // local-space variant of its own).
  hero.setBatchEnabled(true);
  hero.setRenderEntity(entity);
  hero.setMaterial(material);
  hero.onEnable();
  return { hero, node, entity, texture };
}

function build(say, layer, material, page) {
  const drawn = layer && page ? drawnHero(layer, material, page) : null;
  const hero = drawn ? drawn.hero : spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/hero.atlas');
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
  const manager = middleware.MiddlewareManager.getInstance();
  return {
    hero, heard, drawn,
    // Before the root's frame: the manager updates the drawn skeleton and gives the batcher its vertices.
    tick(dt) {
      if (drawn) {
        manager.update(dt);
        manager.render(dt);
      } else {
        hero.update(dt);
      }
      if (heard.start.indexOf('idle') >= 0) idleTime += dt;
      if (!reported && idleTime >= 0.5) {
        reported = true;
        const arm = hero.findBone('arm');
        say('skeleton: mixed walk into idle, events ' + heard.events.join(',') + ', completes ' + heard.complete +
            ', arm bone ' + (arm ? 'found' : 'missing') +
            (drawn ? ', drawn in ' + drawn.entity.getRenderDrawInfosSize() + ' runs' : ', not drawn'));
        if (onReport) onReport();
      }
    },
    // Runs fn once the hero has played into idle and reported (now, if it has).
    whenReported(fn) {
      if (reported) fn();
      else onReport = fn;
    },
    // The skeleton's data is kept by uuid across virtual machines: it goes with the one that made it.
    release() {
      if (!drawn) return;
      hero.onDisable();
      spine.disposeSkeletonData(UUID);
    },
  };
}

module.exports = { build };
