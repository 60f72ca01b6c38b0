// A skeleton drawn for frames on the classic forward pipeline: its data loaded by uuid from the bundle's JSON
// and atlas (spine/, written by the test), a renderer bound to it, its render entity batched by the root's 2D
// batcher each frame after the middleware manager renders it; then a pipeline state fetched twice from script
// for a pass of the skeleton's material.
const rig = requireModule('rig');
const say = (text) => console.info('skeleton: ' + text);
const fu = jsb.FileUtils.getInstance();
const r = rig.start([0.3, 0.1, 0.1]);

// The skeleton's material: the rig's sprite program over the middleware's vertices.
const material = rig.skeletonMaterial('scene/skeleton', 'scene-skeleton', 8107);

// The atlas page: a 256 x 128 texture of one colour, handed to the runtime through a middleware texture.
const image = new jsb.ImageAsset();
const px = new Uint8Array(256 * 128 * 4);
for (let i = 0; i < px.length; i += 4) px.set([40, 200, 90, 255], i);
image.setData(px);
image.setWidth(256);
image.setHeight(128);
image.format = K.RGBA8;
const pageTexture = new jsb.Texture2D();
pageTexture.setImage(image);
pageTexture.initialize();
const page = new middleware.Texture2D();
page.setRealTexture(pageTexture);
page.setRealTextureIndex(1);
page.setPixelsWide(256);
page.setPixelsHigh(128);

const data = spine.initSkeletonData('hero', fu.getStringFromFile('spine/hero.json'), fu.getStringFromFile('spine/hero.atlas'),
                                    { 'hero.png': page }, 1);
const hero = new spine.SkeletonAnimation();
spine.initSkeletonRenderer(hero, 'hero');  // the hand-written binder: the data by its uuid
say('loaded ' + (data !== null) + ' bones ' + data.bones.length + ' bound ' + (hero.getSkeleton().data === data));

// The node that places it (active in the hierarchy: that byte of its shared block is the script's to keep)
// and the entity the batcher walks.
const ACTIVE_IN_HIERARCHY = 16;
const holder = new jsb.Node('hero');
r.scene.addChild(holder);
holder.setPositionInternal(-0.5, -0.5, 0, false);
holder.setScaleInternal(0.04, 0.04, 1, false);
new Uint8Array(holder._initAndReturnSharedBuffer())[ACTIVE_IN_HIERARCHY] = 1;
const entity = new n2d.RenderEntity(1);  // dynamic: the renderer fills its draw infos each frame
entity.node = holder;
new Uint8Array(entity.getEntitySharedBufferForJS())[10] = 1;  // enabled
// Batching is off (the renderer's default): the vertices stay in the skeleton's space and each draw carries
// the node's world matrix in its local block, which the material's "USE_LOCAL" variant applies.
entity.setUseLocal(true);
hero.setRenderEntity(entity);
hero.setMaterial(material);
hero.setAnimation(0, 'walk', true);
hero.onEnable();
const batcher = r.root.getBatcher2D();
batcher.syncRootNodesToNative([holder]);
const manager = middleware.MiddlewareManager.getInstance();

let frame = 0;
const FRAMES = 4;
globalThis.gameTick = function () {
  if (frame === FRAMES) {
    // The pipeline state of the skeleton's pass, twice: the cache hands out the same one.
    ++frame;
    if (typeof recording === 'object') recording.mark('pipeline state');
    const pass = material.getPasses()[0];
    const device = r.device;
    const window = r.root.mainWindow;
    const ia = device.createInputAssembler({ attributes: [{ name: 'a_position', format: K.RGB32F }],
                                             vertexBuffers: [device.createBuffer({ usage: K.VERTEX_BUFFER, memUsage: K.DEVICE_MEMORY,
                                                                                   size: 12, stride: 12 }, false)] });
    const a = nr.PipelineStateManager.getOrCreatePipelineState(pass, pass.getShaderVariant(), window.framebuffer.renderPass, ia);
    const b = nr.PipelineStateManager.getOrCreatePipelineState(pass, pass.getShaderVariant(), window.framebuffer.renderPass, ia);
    say('pipeline state ' + (a instanceof gfx.PipelineState) + ' same ' + (a === b) + ' entity draws ' +
        entity.getRenderDrawInfosSize());
    rig.finish('skeleton');
    return;
  }
  if (frame > FRAMES) return;
  if (typeof recording === 'object') recording.mark('frame ' + frame);
  hero.update(1 / 60);
  manager.update(1 / 60);
  manager.render(1 / 60);
  r.root.frameMove(1 / 60, ++frame);
};
