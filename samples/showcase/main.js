// Quarn showcase: a small game written only against the script API. One run builds a 3D scene and a 2D
// layer, renders a few frames with each pipeline, plays a skeleton, uses the services (sound, storage,
// HTTP, WebSocket, Socket.IO, hot update), restarts its VM once and exits. Every milestone is one
// "showcase: ..." line.
const say = (text) => console.info('showcase: ' + text);
const FRAMES_PER_PIPELINE = 5;
const DT = 1 / 60;
const ls = sys.localStorage;
const fu = jsb.FileUtils.getInstance();
// Where the game's peers are, and an optional benchmark run ({"bench": {"pipeline": "forward", "frames": N}}; the
// pipeline may be a list, each drawn N frames in turn): "showcase.json" in the writable directory.
const configText = fu.getStringFromFile(fu.getWritablePath() + 'showcase.json');
const config = configText ? JSON.parse(configText) : {};
const bench = config.bench || null;

const afterRestart = ls.getItem('showcase.restart') === 'pending';
if (afterRestart) ls.removeItem('showcase.restart');
say(afterRestart ? 'start after the VM restart' : 'start');

// ---- the engine: device, root, pipelines ----
const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
// The default textures materials fall back to ("default-texture", "black-texture", ...).
jsb.BuiltinResMgr.getInstance().initBuiltinRes();

// The engine's default flow descriptions, read once and kept for the game's life.
const flowInfos = { shadow: nr.ShadowFlow.getInitializeInfo(), forward: nr.ForwardFlow.getInitializeInfo(),
                    main: nr.MainFlow.getInitializeInfo() };
function forwardPipeline() {
  const p = new nr.ForwardPipeline();
  const shadowFlow = new nr.ShadowFlow();
  shadowFlow.initialize(flowInfos.shadow);
  const mainFlow = new nr.ForwardFlow();
  mainFlow.initialize(flowInfos.forward);
  const info = new nr.RenderPipelineInfo();
  info.flows = [shadowFlow, mainFlow];
  return p.initialize(info) ? p : null;
}
function deferredPipeline() {
  const p = new nr.DeferredPipeline();
  const shadowFlow = new nr.ShadowFlow();
  shadowFlow.initialize(flowInfos.shadow);
  const mainFlow = new nr.MainFlow();
  mainFlow.initialize(flowInfos.main);
  const info = new nr.RenderPipelineInfo();
  info.flows = [shadowFlow, mainFlow];
  return p.initialize(info) ? p : null;
}
// The render-graph pipeline needs its module's script API (render.Factory); without it the phase is skipped.
function renderGraphAvailable() {
  return typeof render === 'object' && render !== null && typeof render.Factory === 'function' &&
         typeof render.Factory.init === 'function';
}

const effects = requireModule('src/effects');
const forward = forwardPipeline();
if (!forward || !root.setRenderPipeline(forward)) throw new Error('the forward pipeline did not start');
let installed = 'forward';
let replaceable = null;  // a pipeline the game made for one phase: destroyed once it is replaced
function install(name, pipeline) {
  if (installed === name) return true;
  const ok = pipeline !== null && (pipeline === undefined ? root.setRenderPipeline() : root.setRenderPipeline(pipeline));
  if (!ok) return false;
  installed = name;
  if (pipeline) world.activateSettings(pipeline.pipelineSceneData);
  // The root lets go of the pipeline it replaced; its targets and buffers are the game's to release.
  if (replaceable) replaceable.destroy();
  replaceable = pipeline !== forward && pipeline !== undefined ? pipeline : null;
  return true;
}
// A classic pipeline goes in once the render graph's module is gone (the root lets go of the graph's pipeline
// when the module goes): while the module lives every pass compiles through its library, where the classic
// passes (the sky's, the forward materials') have no phase, and they would stay undrawn after it.
function installClassic(name, pipeline) {
  if (!renderGraph) return install(name, pipeline);
  let ok = false;
  renderGraph.stop(() => { ok = install(name, pipeline); });
  renderGraph = null;
  return ok;
}

// ---- content ----
effects.standard();
effects.skybox();
effects.deferred();
const world = requireModule('src/world').build(root, forward.pipelineSceneData);
function materialOf(effect) {
  const m = new jsb.Material();
  m.initialize({ effectAsset: effect });
  return m;
}
const spriteMaterial = materialOf(effects.sprite());
const maskMaterial = materialOf(effects.mask());
// Before any mask is drawn: the material the batcher clears a mask's stencil level with.
jsb.BuiltinResMgr.getInstance().addAsset('default-clear-stencil', materialOf(effects.clearStencil()));

let layer = null;
let skeleton = null;
// An image of the bundle as a texture, handed to `done` (null when it did not load).
function loadTexture(path, done) {
  jsb.loadImage(path, function (info) {
    if (!info) {
      done(null);
      return;
    }
    const image = new jsb.ImageAsset();
    image.setWidth(info.width);
    image.setHeight(info.height);
    image.format = GFX.Format.RGBA8;
    image.setData(info.data);
    const texture = new jsb.Texture2D();
    texture.setImage(image);
    texture.initialize();
    done({ texture, width: info.width, height: info.height });
  });
}
// The 2D layer and the hero wait for their textures (both decoded at once); the first phase starts once
// they are there.
const pending = { checker: undefined, page: undefined };
function imageArrived() {
  if (pending.checker === undefined || pending.page === undefined) return;
  const checker = pending.checker;
  const page = pending.page;
  if (!checker) {
    say('start-up failed: textures/checker.png did not load');
    __exit();
    return;
  }
  layer = requireModule('src/layer2d').build(root, world.scene, checker.texture.getGFXTexture(),
                                               checker.texture.getGFXSampler(), { sprite: spriteMaterial, mask: maskMaterial }, say);
  skeleton = requireModule('src/skeleton').build(say, layer, spriteMaterial, page);
  world.scene._load();
  say('scene ready: ' + world.nodeCount + ' nodes, ' + world.models.length + ' models (' + world.modelKinds() + '), ' +
      world.lightCount() + ' lights casting shadows, ' + (world.sky.info.enabled ? 'skybox' : 'no skybox') + ', ' +
      (layer ? layer.sprites + ' sprites, ' + layer.masks + ' mask' : 'no 2D layer') + ', skeleton with ' +
      skeleton.hero.getSkeleton().bones.length + ' bones' + (skeleton.drawn ? ' drawn' : ''));
  ready = true;
  nextPhase();
}
loadTexture('textures/checker.png', function (t) { pending.checker = t; imageArrived(); });
loadTexture('spine/hero.png', function (t) { pending.page = t; imageArrived(); });

// ---- frames ----
const phases = [];
let phase = null;
let frame = 0;
let phaseFrames = 0;
let phaseDraws = [];
let ready = false;
let finished = false;

function startPhase(name, start) {
  phase = { name };
  phaseFrames = 0;
  phaseDraws = [];
  if (!start()) {
    say(name + ' pipeline: did not start');
    phase = null;
    nextPhase();
  }
}
function nextPhase() {
  let p = phases.shift();
  if (p && p.name === 'render-graph' && !renderGraphAvailable()) {
    say('render-graph pipeline: skipped, the render-graph script API is not in this build');
    p = phases.shift();
  }
  if (p) startPhase(p.name, p.install);
  else afterPipelines();
}
const installers = {
  forward: () => installClassic('forward', forward),
  deferred: () => installClassic('deferred', deferredPipeline()),
  'render-graph': () => {
    const hero = skeleton && skeleton.drawn ? { hero: skeleton.hero, forward: spriteMaterial } : null;
    renderGraph = requireModule('src/rendergraph').start(root, device, world, layer, hero, say);
    if (renderGraph && install('render-graph', undefined)) return true;
    if (renderGraph) renderGraph.stop();  // the forward materials back, the module gone
    renderGraph = null;
    return false;
  },
};
let renderGraph = null;  // the render-graph phase's module, materials and frame description
// A benchmark run draws with the pipelines it names; the game shows each, and after its VM restart only the first.
const order = bench ? [].concat(bench.pipeline) : afterRestart ? ['forward'] : ['forward', 'deferred', 'render-graph'];
for (const name of order) phases.push({ name, install: installers[name] || (() => false) });

function benchFrame() {
  if (++phaseFrames !== bench.frames) return;
  if (phases.length !== 0) {
    nextPhase();
  } else {
    say('bench ' + bench.pipeline + ': ' + phaseFrames + ' frames, ' + world.nodeCount + ' nodes, ' + world.models.length +
        ' models, ' + device.numDrawCalls + ' draws per frame');
    finished = true;
    __exit();
  }
}

function afterPipelines() {
  if (bench) {
    say('bench ' + bench.pipeline + ': not available');
    finished = true;
    __exit();
    return;
  }
  // The game plays on with the forward pipeline while its services run.
  if (!installClassic('forward', forward)) say('forward pipeline: could not be reinstalled');
  if (afterRestart) {
    say('storage after restart: run ' + ls.getItem('showcase.runs') + ', player ' + (ls.getItem('showcase.player') || 'unnamed'));
    say('done');
    finished = true;
    __exit();
    return;
  }
  requireModule('src/services').run(config, say, function () {
    // Not while the player is typing: the restart waits for the text box to close, and for the hero to
    // have played its walk into idle (its frames, not the services' real time).
    skeleton.whenReported(() => whenInputClosed(function () {
      say('restarting the VM');
      ls.setItem('showcase.restart', 'pending');
      __restartVM();
    }));
  });
}

globalThis.gameTick = function () {
  if (!ready || finished) return;
  ++frame;
  world.tick(DT);
  if (layer) layer.tick(DT);
  skeleton.tick(DT);
  if (installed === 'render-graph') renderGraph.describe();
  root.frameMove(DT, frame);
  if (bench) {
    benchFrame();
  } else if (phase) {
    phaseDraws.push(device.numDrawCalls);
    if (++phaseFrames === FRAMES_PER_PIPELINE) {
      say(phase.name + ' pipeline: ' + phaseFrames + ' frames, draws per frame ' + phaseDraws.join(','));
      phase = null;
      nextPhase();
    }
  }
};

// ---- input ----
function touchLine(kind, touches) {
  return touches.map((t) => kind + ' ' + Math.round(t.clientX) + ',' + Math.round(t.clientY)).join(' ');
}
jsb.onTouchStart = function (touches) {
  say('touch ' + touchLine('start', touches));
  if (layer) layer.moveTo(touches[0].clientX, touches[0].clientY);
};
jsb.onTouchMove = function (touches) { say('touch ' + touchLine('move', touches)); };
// A tap asks for the player's name.
let inputOpen = false;
let afterInput = null;
function whenInputClosed(fn) {
  if (inputOpen) afterInput = fn;
  else fn();
}
jsb.onTouchEnd = function (touches) {
  say('touch ' + touchLine('end', touches));
  if (inputOpen) return;
  inputOpen = true;
  jsb.showInputBox({ defaultValue: '', maxLength: 12, multiple: false, confirmType: 'done', inputType: 'text' });
};
jsb.onTextInput = function (name, text) {
  say('text ' + name + ' "' + text + '"');
  if (name !== 'complete') return;
  inputOpen = false;
  ls.setItem('showcase.player', text);
  if (afterInput) {
    const fn = afterInput;
    afterInput = null;
    fn();
  }
};
jsb.onRestartVM = function () {
  if (skeleton) skeleton.release();
  say('the VM goes down');
};
jsb.onClose = function () { __exit(); };
