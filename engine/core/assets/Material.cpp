/*
 * Turns an effect's technique into a list of render passes and keeps the property values set on
 * it, so they can be uploaded again when the passes are rebuilt. Loading, initialize and copy lead
 * to rebuildPasses, which asks createPasses for new passes, resizes the stored maps and replays
 * them into the passes. A property write goes to the passes first and is stored where a pass
 * accepts it. All-pass writes cache handles and storage addresses per name, so code that changes
 * the passes or moves the maps must clear that cache first.
 */
#include "core/assets/Material.h"

#include "base/Log.h"
#include "base/StorageNotice.h"
#include "core/RootServices.h"
#include "core/platform/Debug.h"
#include "renderer/core/PassUtils.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/Pass.h"

namespace qn {

namespace v2 = boost::variant2;

namespace {

// Stored property values are handed out in place (scripts read them as live objects); whoever holds such a
// reference is told before the value is replaced or dropped.
void noteReleased(const MaterialPropertyVariant& v) {
  noteStorageReleased(&v, sizeof(v));
  // A list keeps its elements in a separate heap block, so announcing the variant's own bytes
  // would not cover a reference to an element. An empty list has no elements to announce.
  if (const auto* list = v2::get_if<MaterialPropertyList>(&v)) {
    if (!list->empty()) noteStorageReleased(list->data(), list->size() * sizeof(MaterialProperty));
  }
}
void noteReleased(const Material::PropertyMap& map) {
  for (const auto& entry : map) noteReleased(entry.second);
}
// The maps from index `from` on are about to go (a shrink, a clear or a replacement of the whole list).
void noteReleased(const std::vector<Material::PropertyMap>& maps, size_t from) {
  // When from is at or past the end nothing is announced, so callers can use this before a resize
  // that grows the list.
  for (size_t i = from; i < maps.size(); ++i) noteReleased(maps[i]);
}
// The notice has to come before the assignment, because afterwards the old list block may already
// be freed.
void storeValue(MaterialPropertyVariant& slot, const MaterialPropertyVariant& value) {
  noteReleased(slot);
  slot = value;
}

}  // namespace

// The pass list exists from construction, so the methods here dereference _passes without a null
// check.
Material::Material()
: _events(std::make_unique<event::TargetEventListenerList>(1)), _passes(std::make_shared<PassList>()) {}

Material::~Material() = default;

// XOR makes the result independent of pass order: hashes 5 and 3 give 6 either way. A null
// material and one without passes both give 0.
uint32_t Material::getHash(const Material* material) {
  if (material == nullptr) return 0;
  uint32_t h = 0;
  for (const auto& p : *material->_passes) h ^= p->getHash();
  return h;
}

bool Material::_destroy() {
  destroyPasses();
  return Asset::_destroy();
}

void Material::initDefault(const boost::optional<std::string>& uuid) {
  Asset::initDefault(uuid);
  IMaterialInfo info;
  info.effectName = std::string("builtin-unlit");
  info.defines = v2::variant<MacroRecord, std::vector<MacroRecord>>(MacroRecord{{"USE_COLOR", true}});
  initialize(info);
  // Must follow initialize: setProperty stores a value where an existing pass accepts it, so with
  // no passes the colour would be lost.
  setPropertyColor("mainColor", Color(255, 0, 255, 255));
}

bool Material::validate() const { return _effectAsset && !_effectAsset->isDefault() && !_passes->empty(); }

void Material::recompileShaders(const MacroRecord& /*overrides*/, int32_t /*passIdx*/) {
  QN_LOGW("Shaders in material asset '%s' cannot be modified at runtime, please instantiate the material first.",
          getName().c_str());
}

void Material::overridePipelineStates(const IPassStates& /*overrides*/, int32_t /*passIdx*/) {
  QN_LOGW("Pipeline states in material asset '%s' cannot be modified at runtime, please instantiate the material "
          "first.",
          getName().c_str());
}

// Counts the technique's pass descriptions, including those createPasses skips because of their
// switch, so it can exceed the size of _passes.
size_t Material::techniquePassCount() const {
  if (!_effectAsset || _techIdx < 0) return 0;
  const auto& techs = _effectAsset->getTechniques();
  if (static_cast<size_t>(_techIdx) >= techs.size()) return 0;
  return techs[_techIdx].passes.size();
}

// Works only on a material without passes; otherwise it warns and changes nothing, so call
// destroyPasses first to set one up again. Defines, states and properties start empty, while the
// effect and technique keep their earlier values unless info names new ones.
void Material::initialize(const IMaterialInfo& info) {
  if (!_passes->empty()) {
    debug::warnById(12005);
    return;
  }
  forgetRoutes();
  _defines.clear();
  _states.clear();
  noteReleased(_props, 0);
  _props.clear();
  fillInfo(info);
  rebuildPasses(true);
}

// Fields absent from info leave the member as it is, which lets copy apply partial overrides. An
// effect asset takes precedence over an effect name.
void Material::fillInfo(const IMaterialInfo& info) {
  if (info.technique) _techIdx = *info.technique;
  if (info.effectAsset != nullptr) {
    _effectAsset = info.effectAsset;
  } else if (info.effectName) {
    _effectAsset = EffectAsset::get(*info.effectName);
    // The material stays without effect and passes, and whatever draws with it draws nothing: the game named
    // an effect no one registered (a misspelt name, or one registered later). The engine's own materials of
    // the effects a bundle may leave out ("pipeline/skybox", the deferred pipeline's "pipeline/bloom" ...) are
    // made whether or not the bundle has them: their absence is the feature's to report.
    if (!_effectAsset && info.effectName->rfind("pipeline/", 0) != 0) {
      QN_LOG_ERROR("Material: no effect \"%s\" is registered; the material has no passes",
                   info.effectName->c_str());
    }
  }
  // Read after the technique and effect are set, because it depends on both. A single record is
  // repeated per pass: one MacroRecord on a three-pass technique fills three entries. A vector is
  // taken as given, and createPasses extends it if it is short.
  const size_t n = _effectAsset ? techniquePassCount() : 1;
  if (info.defines) {
    if (const auto* one = v2::get_if<MacroRecord>(&*info.defines)) {
      _defines.assign(n, *one);
    } else {
      _defines = v2::get<std::vector<MacroRecord>>(*info.defines);
    }
  }
  if (info.states) {
    if (const auto* one = v2::get_if<IPassStates>(&*info.states)) {
      _states.assign(n, *one);
    } else {
      _states = v2::get<std::vector<IPassStates>>(*info.states);
    }
  }
}

Material::PassList Material::createPasses() {
  PassList passes;
  if (!_effectAsset) return passes;
  auto& techs = _effectAsset->getTechniques();
  if (techs.empty() || static_cast<uint32_t>(_techIdx) >= techs.size()) return passes;
  auto& descs = techs[_techIdx].passes;
  for (size_t i = 0; i < descs.size(); ++i) {
    // This is a reference into the effect asset, so the index, defines and overrides written below
    // land in the description shared by materials of that effect. They are rewritten for each pass
    // before initialize reads them.
    IPassInfoFull& desc = descs[i];
    desc.passIndex = static_cast<int32_t>(i);
    if (_defines.size() < i + 1) _defines.resize(i + 1);
    desc.defines = _defines[i];
    if (_states.size() < i + 1) _states.resize(i + 1);
    desc.stateOverrides = _states[i];
    if (desc.propertyIndex) {
      const int32_t pi = *desc.propertyIndex;
      // The index comes from effect data: one outside the material's lists is ignored.
      if (pi >= 0 && static_cast<size_t>(pi) < _defines.size()) {
        // emplace does not replace an existing key, so the pass's own defines win, then those of
        // the pass it shares properties with, then the embedded macros. If the pass sets a macro
        // to false and the embedded set says true, it stays false.
        for (const auto& d : _defines[pi]) desc.defines.emplace(d.first, d.second);
      } else {
        QN_LOGW("material '%s': pass %zu names property index %d outside its %zu passes", getName().c_str(), i, pi,
                _defines.size());
      }
    }
    if (desc.embeddedMacros) {
      for (const auto& d : *desc.embeddedMacros) desc.defines.emplace(d.first, d.second);
    }
    // Tests whether the macro is present, not its value: a switch defined as false still lets the
    // pass through. It runs after the merging, so a define from any of the three sources counts.
    if (desc.switch_ && desc.defines.count(*desc.switch_) == 0) continue;
    IntrusivePtr<scene::Pass> pass(new scene::Pass(RootServices::current()));
    pass->initialize(desc);
    passes.push_back(pass);
  }
  return passes;
}

// Without an effect the passes and maps stay as they are and no event is sent. keepProps decides
// whether the stored values are uploaded to the new passes.
void Material::rebuildPasses(bool keepProps) {
  forgetRoutes();
  if (_effectAsset) {
    *_passes = createPasses();
    noteReleased(_props, techniquePassCount());
    _props.resize(techniquePassCount());
    if (keepProps) {
      for (size_t i = 0; i < _passes->size(); ++i) {
        scene::Pass* pass = (*_passes)[i].get();
        if (_props.size() < i + 1) _props.resize(i + 1);
        const auto pi = static_cast<int32_t>(pass->getPropertyIndex());
        // A pass that names another pass's property index gets a copy of that map at its own
        // position, and the loop below uploads from there. With i = 2 and pi = 0, map 0 is copied
        // over map 2.
        if (pi != -1 && static_cast<size_t>(pi) != i) {
          if (pi >= 0 && static_cast<size_t>(pi) < _props.size()) {
            noteReleased(_props[i]);
            _props[i] = _props[pi];
          } else {
            QN_LOGW("material '%s': pass %zu names property index %d outside its %zu property maps",
                    getName().c_str(), i, pi, _props.size());
          }
        }
        for (const auto& entry : _props[i]) uploadProperty(pass, entry.first, entry.second);
      }
    }
    _events->emit<PassesUpdated>(this);
  }
  _hash = getHash(this);
}

// The stored properties are kept, so a later rebuildPasses can upload them again. The vector is
// emptied in place and stays shared with its holders.
void Material::destroyPasses() {
  forgetRoutes();
  for (auto& p : *_passes) p->destroy();
  _passes->clear();
  _events->emit<PassesUpdated>(this);
}

void Material::copy(const Material* mat, const IMaterialInfo* overrides) {
  if (mat == nullptr) return;
  // Copies first: mat may be this material.
  const int32_t techIdx = mat->_techIdx;
  std::vector<PropertyMap> props = mat->_props;
  std::vector<MacroRecord> defines = mat->_defines;
  std::vector<IPassStates> states = mat->_states;
  IntrusivePtr<EffectAsset> effect = mat->_effectAsset;
  forgetRoutes();
  _techIdx = techIdx;
  noteReleased(_props, 0);
  _props = std::move(props);
  _defines = std::move(defines);
  _states = std::move(states);
  _effectAsset = effect;
  // Applied after the copied values are in place so the overrides win, and before the rebuild so
  // the new passes are made from them.
  if (overrides != nullptr) fillInfo(*overrides);
  rebuildPasses(true);
}

Material::PropertyMap* Material::propsOf(const scene::Pass* pass) {
  const uint32_t pi = pass->getPropertyIndex();
  // The pass returns its index unsigned, so -1 arrives as 4294967295; the cast turns it back into
  // a negative number.
  if (static_cast<int32_t>(pi) < 0) return nullptr;
  if (pi >= _props.size()) {
    // Effect data names the index; the material's lists cover the technique's passes only.
    if (pi >= std::max<size_t>(techniquePassCount(), _passes->size())) {
      QN_LOGW("material '%s': property index %u outside its passes", getName().c_str(), pi);
      return nullptr;
    }
    forgetRoutes();  // the maps may move
    _props.resize(pi + 1);
  }
  return &_props[pi];
}

// With passIdx -1 the value goes to every pass that has the property, and one acceptance is enough
// to avoid the warning. Otherwise it goes to the single pass given.
void Material::setProperty(const std::string& name, const MaterialPropertyVariant& value, int32_t passIdx) {
  if (passIdx == -1) {
    auto found = _routes.find(name);
    if (found == _routes.end()) {
      PropertyRoute route;
      for (const auto& p : *_passes) {
        const uint32_t handle = p->getHandle(name);
        const auto& infos = p->getProperties();
        auto info = infos.find(name);
        route.handles.push_back(handle);
        route.linear.push_back(info != infos.end() && info->second.linear && *info->second.linear ? 1 : 0);
        // The slot stays null until a pass accepts the value, so looking up a name does not create
        // an empty property entry.
        route.slots.push_back(nullptr);
      }
      found = _routes.emplace(name, std::move(route)).first;
    }
    PropertyRoute& route = found->second;
    bool accepted = false;
    for (size_t i = 0; i < _passes->size() && i < route.handles.size(); ++i) {
      scene::Pass* pass = (*_passes)[i].get();
      if (!uploadWithHandle(pass, route.handles[i], route.linear[i] != 0, name, value)) continue;
      accepted = true;
      if (route.slots[i] == nullptr) {
        PropertyMap* props = propsOf(pass);
        // The upload has already succeeded here; the value is just not stored, so a rebuild will
        // not bring it back.
        if (props == nullptr) continue;
        // propsOf may have grown the maps and forgotten the routes: store without keeping the slot then.
        if (_routes.empty()) {
          storeValue((*props)[name], value);
          return setPropertyRest(name, value, i + 1);
        }
        // Inserting more names into an unordered_map does not move its elements, so this address
        // holds until the entry or its map goes, and forgetRoutes is called before that.
        route.slots[i] = &(*props)[name];
      }
      storeValue(*route.slots[i], value);
    }
    if (!accepted) QN_LOGW("illegal property name: %s.", name.c_str());
    return;
  }
  if (passIdx < 0 || static_cast<size_t>(passIdx) >= _passes->size()) {
    QN_LOGW("illegal pass index: %d.", passIdx);
    return;
  }
  scene::Pass* pass = (*_passes)[passIdx].get();
  if (uploadProperty(pass, name, value)) {
    if (PropertyMap* props = propsOf(pass)) storeValue((*props)[name], value);
    return;
  }
  QN_LOGW("illegal property name: %s.", name.c_str());
}

// For -1 the first map holding the name wins, even if later maps hold other values. The pointer
// leads into the material's own storage, so it must not be kept across calls that replace or drop
// the value.
const MaterialPropertyVariant* Material::getProperty(const std::string& name, int32_t passIdx) const {
  if (passIdx == -1) {
    for (const auto& m : _props) {
      auto it = m.find(name);
      if (it != m.end()) return &it->second;
    }
    return nullptr;
  }
  if (passIdx < 0 || static_cast<size_t>(passIdx) >= _passes->size()) {
    QN_LOGW("illegal pass index: %d.", passIdx);
    return nullptr;
  }
  const uint32_t pi = (*_passes)[passIdx]->getPropertyIndex();
  // Also catches an index of -1, which is a huge number when unsigned.
  if (pi >= _props.size()) return nullptr;
  auto it = _props[pi].find(name);
  return it != _props[pi].end() ? &it->second : nullptr;
}

void Material::setPropertyRest(const std::string& name, const MaterialPropertyVariant& value, size_t from) {
  for (size_t i = from; i < _passes->size(); ++i) {
    scene::Pass* pass = (*_passes)[i].get();
    if (!uploadProperty(pass, name, value)) continue;
    if (PropertyMap* props = propsOf(pass)) storeValue((*props)[name], value);
  }
}

bool Material::uploadProperty(scene::Pass* pass, const std::string& name, const MaterialPropertyVariant& value) {
  const uint32_t handle = pass->getHandle(name);
  if (handle == 0) return false;
  const auto& props = pass->getProperties();
  auto it = props.find(name);
  const bool linear = it != props.end() && it->second.linear && *it->second.linear;
  return uploadWithHandle(pass, handle, linear, name, value);
}

// Returning true means the pass has the property, not that something was bound: a texture refused
// by bindTexture still counts as accepted. The value is then stored and tried again at the next
// rebuild.
bool Material::uploadWithHandle(scene::Pass* pass, uint32_t handle, bool linear, const std::string& name,
                                const MaterialPropertyVariant& value) {
  if (handle == 0) return false;
  const uint32_t type = scene::Pass::getTypeFromHandle(handle);
  if (type < 26) {
    if (const auto* one = v2::get_if<MaterialProperty>(&value)) {
      if (linear) {
        Vec4 v;
        if (const auto* v4 = v2::get_if<Vec4>(one)) {
          v = *v4;
        } else if (const auto* c = v2::get_if<Color>(one)) {
          v = Vec4(c->r / 255.F, c->g / 255.F, c->b / 255.F, c->a / 255.F);
        }
        // Squares the colour channels as a cheap gamma-to-linear step and leaves w alone: (0.5,
        // 0.5, 0.5, 0.5) uploads as (0.25, 0.25, 0.25, 0.5). The callers store the unsquared
        // value, so a rebuild does not square it twice.
        v.x *= v.x;
        v.y *= v.y;
        v.z *= v.z;
        pass->setUniform(handle, MaterialProperty(v));
      } else {
        pass->setUniform(handle, *one);
      }
    } else if (const auto* list = v2::get_if<MaterialPropertyList>(&value)) {
      pass->setUniformArray(handle, *list);
    } else {
      // Reached by a value that is neither a single property nor a list; resetting goes by name
      // rather than by handle.
      pass->resetUniform(name);
    }
  } else {
    if (const auto* one = v2::get_if<MaterialProperty>(&value)) {
      bindTexture(pass, handle, *one, 0);
    } else if (const auto* list = v2::get_if<MaterialPropertyList>(&value)) {
      for (size_t i = 0; i < list->size(); ++i) bindTexture(pass, handle, (*list)[i], static_cast<uint32_t>(i));
    } else {
      pass->resetTexture(name);
    }
  }
  return true;
}

// A refused texture leaves the slot's earlier binding in place. A TextureBase brings its own
// sampler, while a raw gfx texture sets the texture alone. Other value types are ignored.
void Material::bindTexture(scene::Pass* pass, uint32_t handle, const MaterialProperty& value, uint32_t index) {
  if (pass == nullptr) return;
  const uint32_t binding = scene::Pass::getBindingFromHandle(handle);
  if (const auto* tb = v2::get_if<IntrusivePtr<TextureBase>>(&value)) {
    gfx::Texture* texture = *tb ? (*tb)->getGFXTexture() : nullptr;
    if (texture == nullptr) {
      QN_LOGW("Material(%p, %s)::bindTexture failed, texture is nullptr", static_cast<void*>(this), _uuid.c_str());
      return;
    }
    if (texture->getWidth() == 0 || texture->getHeight() == 0) {
      QN_LOGW("Material(%p, %s)::bindTexture failed, texture size is 0", static_cast<void*>(this), _uuid.c_str());
      return;
    }
    pass->bindTexture(binding, texture, index);
    pass->bindSampler(binding, (*tb)->getGFXSampler(), index);
  } else if (const auto* gt = v2::get_if<IntrusivePtr<gfx::Texture>>(&value)) {
    pass->bindTexture(binding, *gt, index);
  }
}

void Material::resetUniforms(bool clearPasses) {
  // Cached slots point into the maps that the resize below may drop or move.
  forgetRoutes();
  noteReleased(_props, _passes->size());
  _props.resize(_passes->size());
  if (!clearPasses) return;
  for (auto& p : *_passes) {
    p->resetUBOs();
    p->resetTextures();
  }
}

void Material::setPropertyTextureBaseArray(const std::string& n, const std::vector<TextureBase*>& v, int32_t p) {
  MaterialPropertyList list;
  // Wrapping the raw pointers makes the stored list hold counted references. A null entry is
  // skipped with a warning at upload while the others keep their index: with entry 1 null, 0 and 2
  // are still bound.
  for (auto* t : v) list.emplace_back(IntrusivePtr<TextureBase>(t));
  setProperty(n, MaterialPropertyVariant(std::move(list)), p);
}

void Material::setPropertyGFXTextureArray(const std::string& n, const std::vector<gfx::Texture*>& v, int32_t p) {
  MaterialPropertyList list;
  for (auto* t : v) list.emplace_back(IntrusivePtr<gfx::Texture>(t));
  setProperty(n, MaterialPropertyVariant(std::move(list)), p);
}

}  // namespace qn
