// The 3D scene: a hierarchy of nodes whose transforms change every frame, a camera, fog, materials with
// properties set from script, a box built in script and a gem loaded from the bundle.
const meshes = requireModule('src/meshes');

function material(effectName, color, emissive) {
  const m = new jsb.Material();
  m.initialize({ effectName });
  m.setPropertyVec4('mainColor', new jsb.Vec4(color[0], color[1], color[2], 1));
  m.setPropertyVec4('emissive', new jsb.Vec4(emissive, emissive, emissive, 0));
  return m;
}

function addModel(scene, node, mesh, mat) {
  const model = new jsb.Model();
  model.initialize();
  model.node = node;
  model.transform = node;
  for (let i = 0; i < mesh.renderingSubMeshes.length; ++i) model.initSubModel(i, mesh.renderingSubMeshes[i], mat);
  scene.getRenderScene().addModel(model);
  model.showcaseMaterial = mat;  // the render-graph phase gives it a material of the same colours
  return model;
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
  camera.initialize({ name: 'main', node: eye, window: root.mainWindow, priority: 0 });
  camera.clearFlag = GFX.ClearFlag.ALL;
  camera.clearColor = { x: 0.12, y: 0.14, z: 0.2, w: 1 };
  camera.fov = 45;
  camera.nearClip = 0.1;
  camera.farClip = 100;
  camera.visibility = 0xffffffff;  // every layer: the 3D models and the 2D layer
  scene.getRenderScene().addCamera(camera);
  camera.enabled = true;

  // Fog: the scene's settings record pushed to the pipeline's fog resource.
  const fog = new jsb.FogInfo();
  fog.type = 0;
  fog.fogColor = { r: 31, g: 36, b: 51, a: 255 };
  fog.fogStart = 8;
  fog.fogEnd = 30;
  fog.enabled = true;
  fog.activate(sceneData.fog);

  const boxMesh = meshes.toMesh(meshes.box(0.75));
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
  scene._load();

  let angle = 0;
  return {
    scene, camera, models, materials: [red, gold], spinner,
    nodeCount: 4 + nodes.length,
    tick(dt) {
      angle += dt;
      spinner.setEulerAngles({ x: 0, y: angle * 30, z: 0 });
      for (const n of nodes) n.setEulerAngles({ x: angle * 45, y: angle * 90, z: 0 });
      // The gold glows in and out: a material property set from script every frame.
      gold.setPropertyVec4('emissive', new jsb.Vec4(0.1 + 0.1 * Math.sin(angle * 4), 0.1, 0.1, 0));
    },
  };
}

module.exports = { build };
