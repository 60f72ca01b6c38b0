// The classic pipelines built from script as a game builds them: flows holding stages, the forward stage given
// render queue descriptions (opaque sorted front to back, transparent back to front) through its stage info,
// each pipeline initialised from a `RenderPipelineInfo` and installed on the root. Both render the same lit
// scene: a box casting a shadow onto a floor under the sun (a shadow-casting directional light) and a spot
// light. Two frames each, forward first, then the deferred pipeline (G-buffer, lighting, post-process).
const rig = requireModule('rig');
const say = (text) => console.info('pipelines: ' + text);
const r = rig.start([0.05, 0.1, 0.15]);
const rs = r.scene.getRenderScene();

// The deferred pipeline's own materials come from effects of these names, registered before it starts.
function fullScreen(name, program, hash, frag, textures, extra) {
  const s = rig.shader(program, hash, 'pipeline/fullscreen-quad', 'pipeline/' + frag);
  s.attributes = [{ name: 'a_position', format: K.RG32F, location: 0 }, { name: 'a_texCoord', format: K.RG32F, location: 1 }];
  s.samplerTextures = textures.map((t, i) => ({ name: t, binding: i, type: K.SAMPLER2D, count: 1, stageFlags: K.FRAGMENT }));
  Object.assign(s, extra || {});
  const e = new jsb.EffectAsset();
  e._name = name;
  e.shaders = [s];
  e.techniques = [{ name: 'fullscreen', passes: [{ program, rasterizerState: { cullMode: K.CULL_NONE },
                                                   depthStencilState: { depthTest: false, depthWrite: false } }] }];
  return rig.register(e);
}
const READ_ONLY = 1;
const lighting = fullScreen('pipeline/deferred-lighting', 'pipeline-deferred-lighting', 8130, 'deferred-lighting',
                            ['gbuffer_albedoMap', 'gbuffer_normalMap', 'gbuffer_emissiveMap', 'depth_stencil'], {
  buffers: ['b_qnLightsBuffer', 'b_clusterLightIndicesBuffer', 'b_clusterLightGridBuffer'].map((name, i) => (
    { name, binding: 4 + i, memoryAccess: READ_ONLY, stageFlags: K.FRAGMENT })),
});
lighting.shaders[0].builtins.locals = { blocks: [{ name: 'QNForwardLight', defines: ['!QN_ENABLE_CLUSTERED_LIGHT_CULLING'] }] };
fullScreen('pipeline/post-process', 'pipeline-post-process', 8131, 'post-process', ['outputResultMap'], {
  defines: [{ name: 'QN_USE_HDR', type: 'boolean' }, { name: 'ANTIALIAS_TYPE', type: 'number', range: [0, 3] }],
});

function flow(kind, name, priority, stages) {
  const f = new kind();
  const info = new nr.RenderFlowInfo();
  info.name = name;
  info.priority = priority;
  info.stages = stages;
  return f.initialize(info) ? f : null;
}
function stage(kind) {
  const s = new kind();
  s.initialize(kind.getInitializeInfo());
  return s;
}
function install(pipeline, flows) {
  const info = new nr.RenderPipelineInfo();
  info.flows = flows;
  if (!pipeline.initialize(info) || !r.root.setRenderPipeline(pipeline)) throw new Error('a pipeline did not start');
  shadows.activate(pipeline.pipelineSceneData.shadows);
  return pipeline;
}
function forward() {
  const main = new nr.ForwardStage();
  const info = new nr.RenderStageInfo();
  info.name = 'ForwardStage';
  info.priority = 10;
  info.renderQueues = [new nr.RenderQueueDesc(false, 0, ['default']),
                       new nr.RenderQueueDesc(true, 1, ['default', 'planarShadow'])];
  main.initialize(info);
  return install(new nr.ForwardPipeline(), [flow(nr.ShadowFlow, 'ShadowFlow', 0, [stage(nr.ShadowStage)]),
                                            flow(nr.ForwardFlow, 'ForwardFlow', 1, [main])]);
}
function deferred() {
  return install(new nr.DeferredPipeline(), [
    flow(nr.ShadowFlow, 'ShadowFlow', 0, [stage(nr.ShadowStage)]),
    flow(nr.MainFlow, 'MainFlow', 1, [stage(nr.GbufferStage), stage(nr.LightingStage), stage(nr.PostProcessStage)]),
  ]);
}

// The scene: a lit box over a lit floor, the sun casting shadows (a shadow map), a spot light beside.
const lit = rig.material('scene/lit', [0.7, 0.7, 0.7, 1]);
const boxNode = new jsb.Node('box');
r.scene.addChild(boxNode);
const box = rig.addModel(r.scene, boxNode, rig.boxMesh(0.5), lit);
box.castShadow = true;
const floorNode = new jsb.Node('floor');
r.scene.addChild(floorNode);
floorNode.setPositionInternal(0, -0.5, 0, false);
floorNode.setEulerAngles({ x: -90, y: 0, z: 0 });
const floor = rig.addModel(r.scene, floorNode, rig.quadMesh(3), lit);
floor.receiveShadow = true;
const sunNode = new jsb.Node('sun');
r.scene.addChild(sunNode);
sunNode.setEulerAngles({ x: -60, y: 30, z: 0 });
const sun = new jsb.DirectionalLight();
sun.initialize();
sun.node = sunNode;
sun.shadowEnabled = true;
sun.shadowFixedArea = true;
rs.setMainLight(sun);
const spotNode = new jsb.Node('spot');
r.scene.addChild(spotNode);
spotNode.setPositionInternal(0, 1, 2, false);
const spot = new jsb.SpotLight();
spot.initialize();
spot.node = spotNode;
spot.range = 10;
spot.spotAngle = Math.PI / 3;
rs.addSpotLight(spot);
const shadows = new jsb.ShadowsInfo();
shadows._size = { x: 256, y: 256 };
shadows.type = 1;  // shadow map
shadows.enabled = true;

let pipeline = null;
const report = (name) => () => say(name + ' shadows ' +
                                   pipeline.pipelineSceneData.shadows.enabled + ' stages ' +
                                   ['ShadowStage', 'ForwardStage', 'GbufferStage', 'LightingStage', 'PostProcessStage']
                                     .filter((n) => pipeline.getRenderstageByName(n) !== null).join(','));
rig.steps(r, [
  { name: 'forward', run() { pipeline = forward(); }, report: report('forward') },
  { name: 'forward again', run() {} },
  { name: 'deferred', run() { pipeline = deferred(); }, report: report('deferred') },
  { name: 'deferred again', run() {} },
], () => rig.finish('pipelines'));
