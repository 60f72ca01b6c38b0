// Node transforms: local setters, lazy world updates over the dirty chain, local-from-world setters and
// the changed flags counted under the process-wide version.
#include <cmath>
#include <vector>

#include "core/scene-graph/Node.h"
#include "math/Mat3.h"

namespace qn {

namespace {
// The bits as plain integers, so that they combine with dirtyFlag without casts.
constexpr uint32_t kPos = toBits(TransformBit::POSITION);
constexpr uint32_t kRot = toBits(TransformBit::ROTATION);
constexpr uint32_t kScale = toBits(TransformBit::SCALE);
}  // namespace

// Sends all ten values whichever of them changed, in the order position, rotation, scale; setRTS
// takes rotation first.
void Node::emitLocalRTS() {
  emit<LocalRTSUpdated>(_localPosition.x, _localPosition.y, _localPosition.z, _localRotation.x, _localRotation.y,
                        _localRotation.z, _localRotation.w, _localScale.x, _localScale.y, _localScale.z);
}

void Node::invalidateChildren(TransformBit dirtyBit) {
  // Marks one node; false when it is destroyed or already marked for these bits in this version (its
  // descendants were marked with it then).
  auto mark = [](Node* n, uint32_t bits) {
    if (n->_objFlags & DESTROYED) return false;
    const uint32_t changed = n->getChangedFlags();
    // Both flags must hold the bits to skip. Dirty alone may date from an earlier version, and the
    // change would go unrecorded in this one; changed alone may remain after a world update
    // cleared dirty. With dirty 7, changed 0 and bits 1 the test gives 0, so the node is marked; a
    // second move gives 7 & 1 & 1 = 1 and stops here.
    if ((n->_shared.dirtyFlag & changed & bits) == bits) return false;
    n->_shared.dirtyFlag |= bits;
    n->_hasChangedFlagsVersion = globalFlagChangeVersion;
    // Takes the bits from getChangedFlags, which drops those of an older version, so stale bits
    // are not carried under the new stamp.
    n->_hasChangedFlags = changed | bits;
    return true;
  };
  const uint32_t bits = toBits(dirtyBit);
  // The mark comes first in the condition so that a node without children is still marked.
  if (!mark(this, bits) || _children.empty()) return;
  // Descendants get the position bit too. Walked with a list of our own, not the call stack: a hierarchy
  // may be deeper than any stack holds. Each node is reached once (one parent), so the order is free.
  const uint32_t childBits = bits | kPos;
  static thread_local std::vector<Node*> pending;
  // The list is kept per thread to reuse its capacity. The loop works above the size found on
  // entry and ends when it is back there.
  const size_t base = pending.size();
  for (const auto& child : _children) pending.push_back(child.get());
  while (pending.size() > base) {
    Node* n = pending.back();
    pending.pop_back();
    // A skipped node is not descended into, so a destroyed node also shields its subtree from the
    // walk.
    if (!mark(n, childBits)) continue;
    for (const auto& child : n->_children) pending.push_back(child.get());
  }
}

void Node::setPositionInternal(float x, float y, float z, bool fromScript) {
  _localPosition.set(x, y, z);
  // Invalidate before raising events, so a listener that asks for a world value gets it recomputed
  // from the new position.
  invalidateChildren(TransformBit::POSITION);
  emitTransformChanged(TransformBit::POSITION);
  // fromScript silences this event alone; TransformChanged is still raised if the mask asks for
  // it.
  if (!fromScript) emit<LocalPositionUpdated>(x, y, z);
}

void Node::setRotationInternal(float x, float y, float z, float w, bool fromScript) {
  _localRotation.set(x, y, z, w);
  // The quaternion is now the source, and the angles are derived from it when next asked for.
  _eulerDirty = true;
  invalidateChildren(TransformBit::ROTATION);
  emitTransformChanged(TransformBit::ROTATION);
  if (!fromScript) emit<LocalRotationUpdated>(x, y, z, w);
}

void Node::setScaleInternal(float x, float y, float z, bool fromScript) {
  _localScale.set(x, y, z);
  invalidateChildren(TransformBit::SCALE);
  emitTransformChanged(TransformBit::SCALE);
  if (!fromScript) emit<LocalScaleUpdated>(x, y, z);
}

void Node::setEulerAngles(float x, float y, float z) {
  _euler.set(x, y, z);
  Quaternion::fromEuler(x, y, z, &_localRotation);
  // The angles were just given and match the quaternion. Keeping them returns exactly what the
  // caller set, where converting back could yield a different but equivalent triple.
  _eulerDirty = false;
  invalidateChildren(TransformBit::ROTATION);
  emitTransformChanged(TransformBit::ROTATION);
  emit<LocalRotationUpdated>(_localRotation.x, _localRotation.y, _localRotation.z, _localRotation.w);
}

void Node::setAngle(float z) {
  // Replaces the whole rotation: any turn about x or y is dropped.
  _euler.set(0.F, 0.F, z);
  Quaternion::fromAngleZ(z, &_localRotation);
  _eulerDirty = false;
  invalidateChildren(TransformBit::ROTATION);
  emitTransformChanged(TransformBit::ROTATION);
  emit<LocalRotationUpdated>(_localRotation.x, _localRotation.y, _localRotation.z, _localRotation.w);
}

const Vec3& Node::getEulerAngles() {
  if (_eulerDirty) {
    Quaternion::toEuler(_localRotation, false, &_euler);
    _eulerDirty = false;
  }
  return _euler;
}

void Node::rotate(const Quaternion& rot, NodeSpace space, bool fromScript) {
  // Normalized copy, so an argument that is not of unit length does not scale the rotation.
  Quaternion r = rot.getNormalized();
  if (space == NodeSpace::LOCAL) {
    // Copied because the product is written to the same member it reads from.
    const Quaternion cur = _localRotation;
    Quaternion::multiply(cur, r, &_localRotation);
  } else if (space == NodeSpace::WORLD) {
    // Brings _worldRotation up to date, since it is read directly below.
    updateWorldTransform();
    const Quaternion& w = _worldRotation;
    Quaternion rw;
    Quaternion::multiply(r, w, &rw);
    Quaternion inner;
    // Gives inverse(w) * r * w, the world turn expressed in the node's own frame. With w = parent
    // * local, appending it to the local rotation yields the world rotation r * w, so the turn is
    // applied about the world axes.
    Quaternion::multiply(w.getInversed(), rw, &inner);
    const Quaternion cur = _localRotation;
    Quaternion::multiply(cur, inner, &_localRotation);
  }
  _eulerDirty = true;
  invalidateChildren(TransformBit::ROTATION);
  emitTransformChanged(TransformBit::ROTATION);
  if (!fromScript) emit<LocalRotationUpdated>(_localRotation.x, _localRotation.y, _localRotation.z, _localRotation.w);
}

void Node::translate(const Vec3& delta, NodeSpace space) {
  if (space == NodeSpace::LOCAL) {
    Vec3 d = delta;
    // The delta is given along the node's own axes; turning it by the local rotation expresses it
    // in the parent's axes, where _localPosition lives. Scale plays no part.
    d.transformQuat(_localRotation);
    _localPosition.add(d);
  } else if (space == NodeSpace::WORLD) {
    if (_parent != nullptr) {
      _parent->updateWorldTransform();
      Vec3 d = delta;
      d.transformQuat(_parent->_worldRotation.getInversed());
      _localPosition.x += d.x / _worldScale.x;
      _localPosition.y += d.y / _worldScale.y;
      _localPosition.z += d.z / _worldScale.z;
    } else {
      // Without a parent, local and world axes are the same, so the delta needs no conversion.
      _localPosition.add(delta);
    }
  }
  emit<LocalPositionUpdated>(_localPosition.x, _localPosition.y, _localPosition.z);
  invalidateChildren(TransformBit::POSITION);
  emitTransformChanged(TransformBit::POSITION);
}

// A null pointer leaves that part as it is. Position and scale without rotation give bits 1 | 4 =
// 5, and the cached Euler angles stay valid.
void Node::setRTS(const Quaternion* rot, const Vec3* pos, const Vec3* scale, bool fromScript) {
  uint32_t bits = 0;
  if (rot != nullptr) {
    bits |= kRot;
    _localRotation = *rot;
    _eulerDirty = true;
  }
  if (pos != nullptr) {
    bits |= kPos;
    _localPosition = *pos;
  }
  if (scale != nullptr) {
    bits |= kScale;
    _localScale = *scale;
  }
  if (!fromScript) emitLocalRTS();
  if (bits != 0) {
    invalidateChildren(static_cast<TransformBit>(bits));
    emitTransformChanged(static_cast<TransformBit>(bits));
  }
}

void Node::setMatrix(const Mat4& m) {
  Mat4::decompose(m, &_localScale, &_localRotation, &_localPosition);
  emitLocalRTS();
  // The decomposition overwrites all three parts, so all three bits are marked.
  invalidateChildren(TransformBit::TRS);
  _eulerDirty = true;
  emitTransformChanged(TransformBit::TRS);
}

void Node::setWorldPosition(float x, float y, float z) {
  _worldPosition.set(x, y, z);
  if (_parent != nullptr) {
    _parent->updateWorldTransform();
    Mat4 inv = _parent->_worldMatrix;
    inv.inverse();
    // Takes the world point into the parent's space. With an unrotated, unscaled parent at (10, 0,
    // 0), world (12, 0, 0) becomes local (2, 0, 0).
    Vec3::transformMat4(_worldPosition, inv, &_localPosition);
  } else {
    _localPosition = _worldPosition;
  }
  emit<LocalPositionUpdated>(_localPosition.x, _localPosition.y, _localPosition.z);
  invalidateChildren(TransformBit::POSITION);
  emitTransformChanged(TransformBit::POSITION);
}

void Node::setWorldRotation(float x, float y, float z, float w) {
  _worldRotation.set(x, y, z, w);
  if (_parent != nullptr) {
    _parent->updateWorldTransform();
    // Solves world = parent * local for local. The conjugate serves as the inverse, which holds
    // for unit quaternions.
    Quaternion::multiply(_parent->_worldRotation.getConjugated(), _worldRotation, &_localRotation);
  } else {
    _localRotation = _worldRotation;
  }
  _eulerDirty = true;
  emit<LocalRotationUpdated>(_localRotation.x, _localRotation.y, _localRotation.z, _localRotation.w);
  invalidateChildren(TransformBit::ROTATION);
  emitTransformChanged(TransformBit::ROTATION);
}

void Node::setWorldRotationFromEuler(float x, float y, float z) {
  Quaternion::fromEuler(x, y, z, &_worldRotation);
  if (_parent != nullptr) {
    _parent->updateWorldTransform();
    Quaternion::multiply(_parent->_worldRotation.getConjugated(), _worldRotation, &_localRotation);
  } else {
    _localRotation = _worldRotation;
  }
  // The angles passed in describe the world rotation, so they cannot be kept as the local _euler.
  _eulerDirty = true;
  invalidateChildren(TransformBit::ROTATION);
  emitTransformChanged(TransformBit::ROTATION);
  emit<LocalRotationUpdated>(_localRotation.x, _localRotation.y, _localRotation.z, _localRotation.w);
}

// With a parent, the wanted scale is reached by stretching the current world matrix, taking it
// into the parent's space and measuring the result. With a parent scaled by 2 and a local scale of
// 1, asking for 6 on each axis stretches by 6 / 2 = 3; removing the parent's 2 leaves a local
// scale of 3.
void Node::setWorldScale(float x, float y, float z) {
  if (_parent != nullptr) {
    updateWorldTransform();
    // A copy, because the next line overwrites the member while the ratios still need the old
    // value.
    const Vec3 oldScale = _worldScale;
    _worldScale.set(x, y, z);
    Mat4 m = _worldMatrix;
    m.scale(x / oldScale.x, y / oldScale.y, z / oldScale.z);
    _parent->updateWorldTransform();
    Mat4 l = _parent->_worldMatrix.getInversed() * m;
    Mat3 r;
    // The conjugate of the local rotation undoes that rotation, leaving the scale part to be
    // measured.
    Mat3::fromQuat(_localRotation.getConjugated(), &r);
    Mat3 l3;
    Mat3::fromMat4(l, &l3);
    Mat3 rs;
    Mat3::multiply(r, l3, &rs);
    _localScale.x = Vec3(rs.m[0], rs.m[1], rs.m[2]).length();
    _localScale.y = Vec3(rs.m[3], rs.m[4], rs.m[5]).length();
    _localScale.z = Vec3(rs.m[6], rs.m[7], rs.m[8]).length();
  } else {
    _worldScale.set(x, y, z);
    _localScale = _worldScale;
  }
  emit<LocalScaleUpdated>(_localScale.x, _localScale.y, _localScale.z);
  invalidateChildren(TransformBit::SCALE);
  emitTransformChanged(TransformBit::SCALE);
}

void Node::setForward(const Vec3& direction) {
  const float len = direction.length();
  Vec3 view = direction;
  // Normalizes and flips in one step: (0, 0, -5) has length 5 and is scaled by -0.2 to (0, 0, 1).
  // The view vector points backwards, as it does in lookAt.
  view.scale(-1.F / len);
  Quaternion q;
  Quaternion::fromViewUp(view, &q);
  setWorldRotation(q);
}

void Node::lookAt(const Vec3& target, const Vec3& up) {
  updateWorldTransform();
  // Runs from the target to the node, opposite to the direction of looking, and needs the current
  // world position, hence the update above.
  Vec3 view = _worldPosition - target;
  view.normalize();
  Quaternion q;
  Quaternion::fromViewUp(view, up, &q);
  setWorldRotation(q);
}

void Node::updateWorldTransform() {
  // Enough as a test because invalidateChildren marks descendants together with the node: a change
  // above would have left a bit here.
  if (_shared.dirtyFlag == 0) return;
  uint32_t bits = 0;
  // With no parent or a clean one, a single step suffices and the list is not needed.
  if (_parent == nullptr || _parent->_shared.dirtyFlag == 0) {
    updateWorldTransformRecursive(bits);
    return;
  }
  // The dirty chain from this node up to the first clean ancestor, updated from the top down. Kept in a list
  // of our own, not the call stack: a hierarchy may be deeper than any stack holds.
  static thread_local std::vector<Node*> chain;
  const size_t base = chain.size();
  // Stops at the first clean ancestor, whose world values are current. Nodes are pushed bottom
  // first, so the loop below runs backwards to update each parent before its child.
  for (Node* n = this; n != nullptr && n->_shared.dirtyFlag != 0; n = n->_parent) chain.push_back(n);
  for (size_t i = chain.size(); i > base; --i) chain[i - 1]->updateWorldTransformRecursive(bits);
  // Drops this call's entries but keeps the capacity for the next one.
  chain.resize(base);
}

// One step of the world update: this node from its parent, whose world values are current (the caller walks
// the dirty chain top down). superDirtyBits carries what changed above into the nodes below.
void Node::updateWorldTransformRecursive(uint32_t& superDirtyBits) {
  const uint32_t dirty = _shared.dirtyFlag;
  if (dirty == 0) return;
  if (_parent != nullptr) {
    // Own bits joined with those gathered above: a node with dirty 1 under an ancestor that passed
    // down 2 works with 3. The node's own bits matter because its parent may have been cleaned
    // earlier by an update through a sibling, which leaves nothing to pass down.
    const uint32_t bits = dirty | superDirtyBits;
    superDirtyBits = bits;
    const Mat4& pm = _parent->_worldMatrix;
    // A change of position alone needs just the translation elements, so the matrix product is
    // avoided.
    if (bits & kPos) {
      Vec3::transformMat4(_localPosition, pm, &_worldPosition);
      _worldMatrix.m[12] = _worldPosition.x;
      _worldMatrix.m[13] = _worldPosition.y;
      _worldMatrix.m[14] = _worldPosition.z;
    }
    if (bits & (kRot | kScale)) {
      Mat4 local;
      Mat4::fromRTS(_localRotation, _localPosition, _localScale, &local);
      Mat4::multiply(pm, local, &_worldMatrix);
      // Rotation is extracted only when it changed. Position is not requested, since the branch
      // above handles it.
      Mat4::toRTS(_worldMatrix, (bits & kRot) ? &_worldRotation : nullptr, nullptr, &_worldScale);
    }
  } else {
    const uint32_t bits = dirty | superDirtyBits;
    superDirtyBits = bits;
    if (bits & kPos) {
      _worldPosition = _localPosition;
      _worldMatrix.m[12] = _worldPosition.x;
      _worldMatrix.m[13] = _worldPosition.y;
      _worldMatrix.m[14] = _worldPosition.z;
    }
    if (bits & (kRot | kScale)) {
      if (bits & kRot) _worldRotation = _localRotation;
      if (bits & kScale) _worldScale = _localScale;
      // Rebuilds the whole matrix, including the translation written above, from world values that
      // for a root equal the local ones.
      Mat4::fromRTS(_worldRotation, _worldPosition, _worldScale, &_worldMatrix);
    }
  }
  // Only the dirty bits are cleared. The changed flags stay, so readers can still see in this
  // version that the node moved.
  _shared.dirtyFlag = 0;
}

const Mat4& Node::getWorldMatrix() {
  updateWorldTransform();
  // A reference to the cache, not a snapshot: a later update rewrites it, so copy it to keep the
  // old value. The getters below that return references behave alike.
  return _worldMatrix;
}

const Vec3& Node::getWorldPosition() {
  updateWorldTransform();
  return _worldPosition;
}

const Quaternion& Node::getWorldRotation() {
  updateWorldTransform();
  return _worldRotation;
}

const Vec3& Node::getWorldScale() {
  updateWorldTransform();
  return _worldScale;
}

Mat4 Node::getWorldRS() {
  updateWorldTransform();
  Mat4 m = _worldMatrix;
  // Works on a copy, so clearing the translation leaves the cached matrix intact.
  m.m[12] = 0.F;
  m.m[13] = 0.F;
  m.m[14] = 0.F;
  return m;
}

Mat4 Node::getWorldRT() {
  updateWorldTransform();
  Mat4 m;
  // Built from rotation and position instead of the cached matrix, which leaves the scale out.
  Mat4::fromRT(_worldRotation, _worldPosition, &m);
  return m;
}

// Uses local values only, so it needs no world update and leaves the dirty flags untouched.
Vec3 Node::inverseTransformPoint(const Vec3& p) {
  // From the topmost ancestor that has a parent down to this node; the root's own transform is not applied.
  std::vector<Node*> chain;
  for (Node* n = this; n != nullptr && n->_parent != nullptr; n = n->_parent) chain.push_back(n);
  Vec3 out = p;
  // Backwards, because the list starts at this node and the outermost transform has to be undone
  // first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Node* n = *it;
    const Vec3 in = out;
    Vec3::transformInverseRTS(in, n->_localRotation, n->_localPosition, n->_localScale, &out);
  }
  return out;
}

}  // namespace qn
