// Lights, levels of detail, the octree and light probes over one scene on the classic forward pipeline:
// a directional light casting a shadow map and a spot light on a lit box; a group of two levels (the box,
// then a square) seen near and far; the octree switched on and queried; probes built around the scene.
const rig = requireModule('rig');
const say = (text) => console.info('lights: ' + text);
const r = rig.start([0.05, 0.05, 0.1]);
const data = r.sceneData;
const rs = r.scene.getRenderScene();
const lit = rig.material('scene/lit', [0.6, 0.6, 0.6, 1]);

// The object of two levels: level 0 the box (36 indices), level 1 a square (6 indices).
const objectNode = new jsb.Node('object');
r.scene.addChild(objectNode);
const near = rig.addModel(r.scene, objectNode, rig.boxMesh(0.5), lit);
const far = rig.addModel(r.scene, objectNode, rig.quadMesh(0.5), lit);
near.castShadow = true;
far.castShadow = true;
const levels = [0.07, 0.001].map((usage, i) => {
  const d = new jsb.LODData();
  d.screenUsagePercentage = usage;
  d.addModel(i === 0 ? near : far);
  return d;
});
const group = new jsb.LODGroup();
group.node = objectNode;
group.objectSize = 1;
levels.forEach((d, i) => group.insertLOD(i, d));
rs.addLODGroup(group);
r.scene._load();

const shadows = new jsb.ShadowsInfo();
const octree = new jsb.OctreeInfo();
const probes = new jsb.LightProbeInfo();
const lightProbes = new jsb.LightProbes();
let spot = null;

function visibleLevel() { return group.getVisibleLODLevel(r.camera); }

rig.steps(r, [
  { name: 'lights', run() {
      const sunNode = new jsb.Node('sun');
      r.scene.addChild(sunNode);
      sunNode.setEulerAngles({ x: -50, y: 20, z: 0 });
      const sun = new jsb.DirectionalLight();
      sun.initialize();
      sun.node = sunNode;
      sun.shadowEnabled = true;
      sun.shadowFixedArea = true;
      rs.setMainLight(sun);
      r.sun = sun;
      const spotNode = new jsb.Node('spot');
      r.scene.addChild(spotNode);
      spotNode.setPositionInternal(0, 0, 3, false);
      spot = new jsb.SpotLight();
      spot.initialize();
      spot.node = spotNode;
      spot.range = 10;
      spot.spotAngle = Math.PI / 3;  // radians; the light keeps the cosine of half of it
      spot.color = { x: 1, y: 0.5, z: 0.25 };
      rs.addSpotLight(spot);
      shadows._size = { x: 256, y: 256 };
      shadows.activate(data.shadows);
      shadows.type = 1;
      shadows.enabled = true;
    }, report() {
      // The light's position is a live vector over the light's own: its bytes as the light keeps them.
      say('spot at ' + Array.from(new Float32Array(spot.position.underlyingData())).join(',') + ' range ' + spot.range +
          ' angle ' + spot.spotAngle.toFixed(4));
      say('visible level near ' + visibleLevel());
    } },
  { name: 'far', run() { r.eye.setPositionInternal(0, 1, 80, false); },
    report() { say('visible level far ' + visibleLevel()); } },
  { name: 'octree', run() {
      r.eye.setPositionInternal(0, 1, 8, false);
      octree._minPos = { x: -20, y: -20, z: -20 };
      octree._maxPos = { x: 20, y: 20, z: 20 };
      octree._depth = 4;
      octree._enabled = true;
      octree.activate(data.octree);
    }, report() {
      const found = [];
      data.octree.queryVisibility(r.camera, r.camera.frustum, false, found);
      say('octree ' + data.octree.isEnabled() + ' sees ' + found.length + ' level-0 ' + found.includes(near));
    } },
  { name: 'light probes', run() {
      const probeNode = new jsb.Node('probes');
      r.scene.addChild(probeNode);
      probes.activate(r.scene, lightProbes);
      probes.addNode(probeNode);
      const corners = [];
      for (const x of [-2, 2]) for (const y of [-2, 2]) for (const z of [-2, 2]) corners.push({ x, y, z });
      corners.push({ x: 0, y: 0, z: 0 });
      probes.syncData(probeNode, corners);
      probes.update(true);
      const d = lightProbes.data;
      say('probes ' + d.probes.length + ' cells ' + d.tetrahedrons.length + ' empty ' + lightProbes.empty());
    } },
], () => rig.finish('lights'));
