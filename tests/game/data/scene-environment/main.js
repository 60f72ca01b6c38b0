// The scene's environment switched from script, one step a frame, on the classic forward pipeline: fog
// (exponential, linear, off), planar shadows under a directional light, sky colours, a tone-mapping type, a
// skybox with HDR and LDR environment maps, then the HDR switch. After each step's frame the camera block the
// device holds is reported; the device log (where a host records it) shows the shader variants and draws.
const rig = requireModule('rig');
const say = (text) => console.info('environment: ' + text);
const r = rig.start([0.1, 0.2, 0.3]);
const data = r.sceneData;

// A box in front of the camera, casting shadows.
const boxNode = new jsb.Node('box');
r.scene.addChild(boxNode);
const box = rig.addModel(r.scene, boxNode, rig.boxMesh(0.5), rig.material('scene/fogged', [0.8, 0.8, 0.8, 1]));
box.castShadow = true;
r.scene._load();

// Cube maps of one colour a face, made from images the way assets make them.
function cube(rgb) {
  const record = new jsb.ITextureCubeMipmap();
  for (const face of ['right', 'left', 'top', 'bottom', 'front', 'back']) {
    const image = new jsb.ImageAsset();
    const px = new Uint8Array(4 * 4 * 4);
    for (let i = 0; i < px.length; i += 4) px.set([rgb[0], rgb[1], rgb[2], 255], i);
    image.setData(px);
    image.setWidth(4);
    image.setHeight(4);
    image.format = K.RGBA8;
    record[face] = image;
  }
  const c = new jsb.TextureCube();
  c.setMipmaps([record]);
  return c;
}

// Settings made by the game and linked to the pipeline's resources as they are switched on.
const fog = new jsb.FogInfo();
const shadows = new jsb.ShadowsInfo();
const ambient = new jsb.AmbientInfo();
const post = new jsb.PostSettingsInfo();
const sky = new jsb.SkyboxInfo();
let cubes = null;

function cameraReport() {
  const b = rig.cameraBlock();
  if (b === null) return;
  say('camera exposure ' + b[108].toPrecision(6) + ' hdr ' + b[110] + ' sky ' + rig.fixed(b.subarray(120, 124)) +
      ' fog colour ' + rig.fixed(b.subarray(128, 131)) + ' fog base ' + rig.fixed(b.subarray(132, 135)));
}

rig.steps(r, [
  { name: 'plain', run() {}, report: cameraReport },
  { name: 'fog exponential', run() {
      fog.activate(data.fog);
      fog.fogColor = { r: 255, g: 128, b: 0, a: 255 };
      fog.type = 1;
      fog.fogDensity = 0.25;
      fog.enabled = true;
    }, report: cameraReport },
  { name: 'fog linear', run() {
      fog.type = 0;
      fog.fogStart = 2;
      fog.fogEnd = 20;
    }, report: cameraReport },
  { name: 'fog off', run() { fog.enabled = false; }, report: cameraReport },
  { name: 'planar shadows', run() {
      const sunNode = new jsb.Node('sun');
      r.scene.addChild(sunNode);
      sunNode.setEulerAngles({ x: -60, y: 30, z: 0 });
      const sun = new jsb.DirectionalLight();
      sun.initialize();
      sun.node = sunNode;
      r.scene.getRenderScene().setMainLight(sun);
      r.sun = sun;  // kept while the scene uses it
      // Linked while off, then switched on through the settings' setters, as an editor would.
      shadows.activate(data.shadows);
      shadows.type = 0;
      shadows.enabled = true;
      shadows.shadowColor = { r: 0, g: 0, b: 0, a: 128 };
    } },
  { name: 'sky colours', run() {
      ambient._skyColorHDR = { x: 0.2, y: 0.4, z: 0.8, w: 1 };
      ambient._skyIllumHDR = 20000;
      ambient._skyColorLDR = { x: 0.9, y: 0.5, z: 0.1, w: 1 };
      ambient._skyIllumLDR = 0.75;
      ambient.activate(data.ambient);
    }, report: cameraReport },
  { name: 'tone mapping', run() {
      post.activate(data.postSettings);
      post.toneMappingType = 1;
    } },
  { name: 'skybox', run() {
      cubes = { hdr: cube([0, 0, 255]), ldr: cube([0, 255, 0]) };
      sky._envmapHDR = cubes.hdr;
      sky._envmapLDR = cubes.ldr;
      sky._enabled = true;
      sky.activate(data.skybox);
      r.camera.clearFlag = K.CLEAR_ALL | K.CLEAR_SKYBOX;
      say('skybox map ' + (data.skybox.envmap === cubes.hdr ? 'hdr' : 'other') + ' texture ' +
          cubes.hdr.getGFXTexture().width + 'x' + cubes.hdr.getGFXTexture().height);
    } },
  { name: 'ldr', run() {
      data.skybox.useHDR = false;
      say('ldr flag ' + data.isHDR + ' skybox map ' + (data.skybox.envmap === cubes.ldr ? 'ldr' : 'other'));
    }, report: cameraReport },
], () => rig.finish('environment'));
