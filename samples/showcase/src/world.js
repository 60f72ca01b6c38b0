// The 3D scene: a hierarchy of nodes whose transforms change every frame, a camera, the sun and a spot light
// casting shadows, a skybox, fog, materials with properties set from script, a box built in script and a gem
// loaded from the bundle.
const meshes = requireModule('src/meshes');
const UI_2D = 1 << 25;  // the layer bit of the 2D layer's nodes
const deforming = requireModule('src/models');

function material(effectName, color, emissive) {
  const m = new jsb.Material();
  m.initialize({ effectName });
  m.setPropertyVec4('mainColor', new jsb.Vec4(color[0], color[1], color[2], 1));
  m.setPropertyVec4('emissive', new jsb.Vec4(emissive, emissive, emissive, 0));
  return m;
}

// Every model casts and receives the lights' shadows. `model` is a model of any kind, made but not set up.
// `prepare` runs before the sub-models are made (a morph instance, a skeleton binding).
function addModel(scene, node, mesh, mat, model, prepare) {
  model = model || new jsb.Model();
  model.initialize();
  model.node = node;
  model.transform = node;
  model.castShadow = true;
  model.receiveShadow = true;
  // The bounds from the mesh: culling, the shadow casters and the lights' reach test them.
  const st = mesh.getStruct();
  if (st.minPosition && st.maxPosition) model.createBoundingShape(st.minPosition, st.maxPosition);
  if (prepare) prepare(model);
  for (let i = 0; i < mesh.renderingSubMeshes.length; ++i) model.initSubModel(i, mesh.renderingSubMeshes[i], mat);
  scene.getRenderScene().addModel(model);
  model.showcaseMaterial = mat;  // the render-graph phase gives it a material of the same colours
  return model;
}

// The sun is the scene's main light (the base pass and its fixed-area shadow map); the spot hangs over the
// ring looking down, lighting every model through the additive pass and casting a shadow map of its own.
function addLights(scene) {
  const shadows = new jsb.ShadowsInfo();
  shadows.type = 1;  // shadow maps
  shadows.shadowMapSize = 256;
  shadows.maxReceived = 4;
  shadows.enabled = true;

  const render = scene.getRenderScene();
  const sunNode = new jsb.Node('sun');
  scene.addChild(sunNode);
  // Its fixed-area shadow map is taken from the node's place along its direction: the node stands back
  // from the ring, up the light's way, so every model lies between the map's near and far planes.
  sunNode.setPositionInternal(5, 17.3, 8.7, false);
  sunNode.setEulerAngles({ x: -60, y: 30, z: 0 });
  const sun = new jsb.DirectionalLight();
  sun.initialize();
  sun.node = sunNode;
  sun.illuminance = 1.2;
  sun.shadowFixedArea = true;  // one map over the whole ring
  sun.shadowOrthoSize = 14;
  sun.shadowNear = 1;
  sun.shadowFar = 50;
  sun.shadowEnabled = true;
  render.addDirectionalLight(sun);
  render.setMainLight(sun);

  const spotNode = new jsb.Node('spot');
  scene.addChild(spotNode);
  spotNode.setPositionInternal(0, 9, 0, false);
  spotNode.setEulerAngles({ x: -90, y: 0, z: 0 });  // a light looks down its node's -Z
  const spot = new jsb.SpotLight();
  spot.initialize();
  spot.node = spotNode;
  spot.range = 30;
  spot.spotAngle = Math.PI * 0.6;
  spot.luminance = 2;
  spot.shadowEnabled = true;
  render.addSpotLight(spot);
  return { sun, spot, shadows };
}

// A small sky cube made in script: each face one colour, bright above, dark below, blue around.
function addSkybox() {
  const SIZE = 4;
  function face(r, g, b) {
    const image = new jsb.ImageAsset();
    image.setWidth(SIZE);
    image.setHeight(SIZE);
    image.format = GFX.Format.RGBA8;
    const data = new Uint8Array(SIZE * SIZE * 4);
    for (let i = 0; i < data.length; i += 4) data.set([r, g, b, 255], i);
    image.setData(data);
    return image;
  }
  const side = () => face(90, 130, 200);
  const mip = new jsb.ITextureCubeMipmap();
  mip.front = side();
  mip.back = side();
  mip.left = side();
  mip.right = side();
  mip.top = face(200, 220, 250);
  mip.bottom = face(40, 45, 60);
  const cube = new jsb.TextureCube();
  cube.setMipmaps([mip]);
  const sky = new jsb.SkyboxInfo();
  sky._useHDR = false;
  sky._envmapLDR = cube;
  sky._enabled = true;
  return { info: sky, cube };
}

// Builds the scene under the root; returns what the game animates and counts.
function build(root, sceneData) {
  const scene = new jsb.Scene('showcase');
  const world = new jsb.Node('world');
  scene.addChild(world);
  const spinner = new jsb.Node('spinner');
  world.addChild(spinner);

  const eye = new jsb.Node('eye');
  scene.addChild(eye);
  eye.setPositionInternal(0, 2, 12, false);
  const camera = root.createCamera();
  camera.initialize({ name: 'main', node: eye, window: root.mainWindow, priority: 0, projection: 1 });  // 1: perspective
  // The sky is drawn behind the scene; the colour is still cleared first (what shows where nothing is drawn).
  camera.clearFlag = GFX.ClearFlag.ALL | GFX.ClearFlag.SKYBOX;
  camera.clearColor = { x: 0.12, y: 0.14, z: 0.2, w: 1 };
  camera.fov = Math.PI / 4;  // radians: a 45-degree vertical field of view
  camera.nearClip = 0.1;
  camera.farClip = 100;
  // Every layer but the 2D layer's, which its own camera draws over the scene (src/layer2d.js).
  camera.visibility = (0xffffffff & ~UI_2D) >>> 0;
  scene.getRenderScene().addCamera(camera);
  camera.enabled = true;

  // Fog: the scene's settings record pushed to the pipeline's fog resource.
  const fog = new jsb.FogInfo();
  fog.type = 0;
  fog.fogColor = { r: 31, g: 36, b: 51, a: 255 };
  fog.fogStart = 8;
  fog.fogEnd = 30;
  fog.enabled = true;

  const lights = addLights(scene);
  const sky = addSkybox();
  // The settings belong to the scene; each pipeline has its own resources they are pushed to, so they are
  // activated again on the data of every pipeline the game installs.
  function activateSettings(data) {
    fog.activate(data.fog);
    lights.shadows.activate(data.shadows);
    sky.info.activate(data.skybox);
  }
  activateSettings(sceneData);

  const boxGeometry = meshes.box(0.75);
  const boxMesh = meshes.toMesh(boxGeometry);
  const gemMesh = meshes.toMesh(meshes.loadGem('meshes/gem.bin'));
  const red = material('showcase/standard', [0.9, 0.25, 0.2], 0);
  const gold = material('showcase/standard', [0.95, 0.8, 0.3], 0.1);
  const models = [];
  const nodes = [];
  // A ring of boxes and gems around the spinner, each spinning on its own axis too.
  const RING = 6;
  for (let i = 0; i < RING; ++i) {
    const n = new jsb.Node((i % 2 ? 'gem' : 'box') + i);
    spinner.addChild(n);
    const a = (i / RING) * Math.PI * 2;
    n.setPositionInternal(Math.cos(a) * 4, 0, Math.sin(a) * 4, false);
    models.push(addModel(scene, n, i % 2 ? gemMesh : boxMesh, i % 2 ? gold : red));
    nodes.push(n);
  }
  const centre = new jsb.Node('centre');
  world.addChild(centre);
  centre.setScaleInternal(2, 2, 2, false);
  models.push(addModel(scene, centre, gemMesh, gold));
  nodes.push(centre);
  // The morph box and the skinned worm stand in front of the ring.
  const green = material('showcase/standard', [0.3, 0.8, 0.4], 0);
  const extra = deforming.build(world, boxGeometry, (node, mesh, model, prepare) =>
    addModel(scene, node, mesh, green, model, prepare));
  for (const m of extra.models) models.push(m);
  scene._load();

  let angle = 0;
  return {
    scene, camera, models, materials: [red, gold, green], spinner, lights, sky, deforming: extra, activateSettings,
    nodeCount: 6 + nodes.length + extra.nodeCount,
    lightCount() {
      return [lights.sun, lights.spot].filter((l) => l.shadowEnabled).length;
    },
    // How many models of each kind: the morph and skinning models are classes of their own.
    modelKinds() {
      const morph = models.filter((m) => m instanceof jsb.MorphModel && !(m instanceof jsb.SkinningModel)).length;
      const skinned = models.filter((m) => m instanceof jsb.SkinningModel).length;
      return (models.length - morph - skinned) + ' plain, ' + morph + ' morph, ' + skinned + ' skinned';
    },
    tick(dt) {
      angle += dt;
      spinner.setEulerAngles({ x: 0, y: angle * 30, z: 0 });
      for (const n of nodes) n.setEulerAngles({ x: angle * 45, y: angle * 90, z: 0 });
      extra.tick(dt);
      // The gold glows in and out: a material property set from script every frame.
      gold.setPropertyVec4('emissive', new jsb.Vec4(0.1 + 0.1 * Math.sin(angle * 4), 0.1, 0.1, 0));
    },
  };
}

module.exports = { build };
