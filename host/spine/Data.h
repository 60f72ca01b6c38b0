/*
 * Plain value holders: constructors take an object's identity, such as its name, index, parent or
 * bone, and the other fields start at defaults that setters or mutable references change later.
 * Links between objects are raw pointers and references that nothing here deletes, so a bone must
 * outlive the slots and constraints that point to it, and event data must outlive its events.
 * Setters store what they get without a range or null check, so readers of a field must cope with
 * odd values.
 */
#pragma once
// Setup-pose data shared by every skeleton made from one skeleton data: bones, slots, events and the
// three kinds of constraint.
#include "spine/Color.h"
#include "spine/SpineObject.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

// A getter and a setter over one field.
#define SPINE_PROPERTY(Type, Name, field)   \
  Type get##Name() const { return field; } \
  void set##Name(Type inValue) { field = inValue; }

namespace spine {

// Scripts may store any number in these fields: the fixed underlying type keeps every value defined.
enum TransformMode : int {
  // Values count up from 0 in this order, so NoScale is 3; inserting a mode in the middle would
  // shift every number after it.
  TransformMode_Normal = 0,
  TransformMode_OnlyTranslation,
  TransformMode_NoRotationOrReflection,
  TransformMode_NoScale,
  TransformMode_NoScaleOrReflection
};

enum BlendMode : int { BlendMode_Normal = 0, BlendMode_Additive, BlendMode_Multiply, BlendMode_Screen };

enum PositionMode : int { PositionMode_Fixed = 0, PositionMode_Percent };
// Fixed is 1 here but 0 in PositionMode, so a raw number must not be carried from one enum to the
// other.
enum SpacingMode : int { SpacingMode_Length = 0, SpacingMode_Fixed, SpacingMode_Percent };
enum RotateMode : int { RotateMode_Tangent = 0, RotateMode_Chain, RotateMode_ChainScale };

// Parent pointers link bones into a tree, with null for a bone that has no parent. Index, name and
// parent have no setters and stay as constructed, while the rest of the setup pose can change.
class BoneData : public SpineObject {
  SPINE_RTTI_DECL
 public:
  BoneData(int index, const String& name, BoneData* parent = nullptr)
      : _index(index), _name(name), _parent(parent) {}

  int getIndex() const { return _index; }
  const String& getName() const { return _name; }
  BoneData* getParent() const { return _parent; }
  SPINE_PROPERTY(float, Length, _length)
  SPINE_PROPERTY(float, X, _x)
  SPINE_PROPERTY(float, Y, _y)
  SPINE_PROPERTY(float, Rotation, _rotation)
  SPINE_PROPERTY(float, ScaleX, _scaleX)
  SPINE_PROPERTY(float, ScaleY, _scaleY)
  SPINE_PROPERTY(float, ShearX, _shearX)
  SPINE_PROPERTY(float, ShearY, _shearY)
  SPINE_PROPERTY(TransformMode, TransformMode, _transformMode)
  SPINE_PROPERTY(bool, SkinRequired, _skinRequired)
  Color& getColor() { return _color; }

 private:
  int _index;
  String _name;
  BoneData* _parent;
  // Scale starts at 1 and the other values at 0, the neutral transform; a scale of 0 would
  // collapse the bone to a point.
  float _length{0}, _x{0}, _y{0}, _rotation{0}, _scaleX{1}, _scaleY{1}, _shearX{0}, _shearY{0};
  TransformMode _transformMode{TransformMode_Normal};
  bool _skinRequired{false};
  Color _color{0.6F, 0.6F, 0.6F, 1.F};
};

// The bone is held by reference, so it must exist before the slot, can't be swapped later, and
// makes slots impossible to assign to one another.
class SlotData : public SpineObject {
  SPINE_RTTI_DECL
 public:
  SlotData(int index, const String& name, BoneData& boneData) : _index(index), _name(name), _boneData(boneData) {}

  int getIndex() const { return _index; }
  const String& getName() const { return _name; }
  BoneData& getBoneData() { return _boneData; }
  Color& getColor() { return _color; }
  // Writing through this reference leaves the dark colour flag as it was, so code that adds a dark
  // colour has to call setHasDarkColor(true) too.
  Color& getDarkColor() { return _darkColor; }
  SPINE_PROPERTY(bool, HasDarkColor, _hasDarkColor)
  bool hasDarkColor() const { return _hasDarkColor; }
  const String& getAttachmentName() const { return _attachmentName; }
  void setAttachmentName(const String& name) { _attachmentName = name; }
  SPINE_PROPERTY(BlendMode, BlendMode, _blendMode)

 private:
  int _index;
  String _name;
  BoneData& _boneData;
  // Opaque white is neutral when colours are multiplied, so an untouched slot adds no tint.
  Color _color{1, 1, 1, 1};
  Color _darkColor{0, 0, 0, 0};
  bool _hasDarkColor{false};
  String _attachmentName;
  BlendMode _blendMode{BlendMode_Normal};
};

class EventData : public SpineObject {
  SPINE_RTTI_DECL
 public:
  explicit EventData(const String& name) : _name(name) {}

  const String& getName() const { return _name; }
  SPINE_PROPERTY(int, IntValue, _intValue)
  SPINE_PROPERTY(float, FloatValue, _floatValue)
  const String& getStringValue() const { return _stringValue; }
  void setStringValue(const String& v) { _stringValue = v; }
  const String& getAudioPath() const { return _audioPath; }
  void setAudioPath(const String& v) { _audioPath = v; }
  SPINE_PROPERTY(float, Volume, _volume)
  SPINE_PROPERTY(float, Balance, _balance)

 private:
  String _name;
  int _intValue{0};
  float _floatValue{0};
  String _stringValue;
  String _audioPath;
  // Full volume and centred balance, the same starting values as in Event.
  float _volume{1};
  float _balance{0};
};

// One firing of an event: its own values, which start as neutral values, not the data's.
class Event : public SpineObject {
  SPINE_RTTI_DECL
 public:
  // Takes just the time and a reference: if the data's int value is 5, getIntValue() here still
  // gives 0 until the code that creates the event copies it over.
  Event(float time, const EventData& data) : _data(data), _time(time) {}

  const EventData& getData() const { return _data; }
  float getTime() const { return _time; }
  SPINE_PROPERTY(int, IntValue, _intValue)
  SPINE_PROPERTY(float, FloatValue, _floatValue)
  const String& getStringValue() const { return _stringValue; }
  void setStringValue(const String& v) { _stringValue = v; }
  SPINE_PROPERTY(float, Volume, _volume)
  SPINE_PROPERTY(float, Balance, _balance)

 private:
  // Not owned, and read live: a later change to the data shows through getData() but not in this
  // event's own values.
  const EventData& _data;
  float _time;
  int _intValue{0};
  float _floatValue{0};
  String _stringValue;
  float _volume{1};
  float _balance{0};
};

// Shared base of the three constraint kinds: the name is fixed at construction, while order and
// the skin flag can be set afterwards.
class ConstraintData : public SpineObject {
  SPINE_RTTI_DECL
 public:
  explicit ConstraintData(const String& name) : _name(name) {}

  const String& getName() const { return _name; }
  SPINE_PROPERTY(size_t, Order, _order)
  SPINE_PROPERTY(bool, SkinRequired, _skinRequired)

 private:
  String _name;
  // Unsigned, so a negative number given to the setter wraps to a huge order. Two constraints may
  // hold the same order, since nothing here compares them.
  size_t _order{0};
  bool _skinRequired{false};
};

class IkConstraintData : public ConstraintData {
  SPINE_RTTI_DECL
 public:
  explicit IkConstraintData(const String& name) : ConstraintData(name) {}

  // Returns the live list, and there is no setter, so bones are added or removed through this
  // reference.
  Vector<BoneData*>& getBones() { return _bones; }
  SPINE_PROPERTY(BoneData*, Target, _target)
  SPINE_PROPERTY(int, BendDirection, _bendDirection)
  SPINE_PROPERTY(bool, Compress, _compress)
  SPINE_PROPERTY(bool, Stretch, _stretch)
  SPINE_PROPERTY(bool, Uniform, _uniform)
  SPINE_PROPERTY(float, Mix, _mix)
  SPINE_PROPERTY(float, Softness, _softness)

 private:
  Vector<BoneData*> _bones;
  // Null until set, because the constructor takes just a name; check it before use on a constraint
  // that is still being filled in.
  BoneData* _target{nullptr};
  int _bendDirection{1};
  bool _compress{false}, _stretch{false}, _uniform{false};
  // Starts at full strength, unlike the mixes of the transform and path constraints, which start
  // at 0.
  float _mix{1};
  float _softness{0};
};

class TransformConstraintData : public ConstraintData {
  SPINE_RTTI_DECL
 public:
  explicit TransformConstraintData(const String& name) : ConstraintData(name) {}

  Vector<BoneData*>& getBones() { return _bones; }
  SPINE_PROPERTY(BoneData*, Target, _target)
  SPINE_PROPERTY(float, RotateMix, _rotateMix)
  SPINE_PROPERTY(float, TranslateMix, _translateMix)
  SPINE_PROPERTY(float, ScaleMix, _scaleMix)
  SPINE_PROPERTY(float, ShearMix, _shearMix)
  SPINE_PROPERTY(float, OffsetRotation, _offsetRotation)
  SPINE_PROPERTY(float, OffsetX, _offsetX)
  SPINE_PROPERTY(float, OffsetY, _offsetY)
  SPINE_PROPERTY(float, OffsetScaleX, _offsetScaleX)
  SPINE_PROPERTY(float, OffsetScaleY, _offsetScaleY)
  SPINE_PROPERTY(float, OffsetShearY, _offsetShearY)
  SPINE_PROPERTY(bool, Relative, _relative)
  SPINE_PROPERTY(bool, Local, _local)
  bool isRelative() const { return _relative; }
  bool isLocal() const { return _local; }

 private:
  Vector<BoneData*> _bones;
  BoneData* _target{nullptr};
  // With every mix at 0 a new constraint carries no weight, so each channel it should affect needs
  // its mix set explicitly.
  float _rotateMix{0}, _translateMix{0}, _scaleMix{0}, _shearMix{0};
  float _offsetRotation{0}, _offsetX{0}, _offsetY{0}, _offsetScaleX{0}, _offsetScaleY{0}, _offsetShearY{0};
  bool _relative{false}, _local{false};
};

// Its target is a slot, not a bone as in the other two constraints; the bone behind it is reached
// through the slot's getBoneData().
class PathConstraintData : public ConstraintData {
  SPINE_RTTI_DECL
 public:
  explicit PathConstraintData(const String& name) : ConstraintData(name) {}

  Vector<BoneData*>& getBones() { return _bones; }
  SPINE_PROPERTY(SlotData*, Target, _target)
  SPINE_PROPERTY(PositionMode, PositionMode, _positionMode)
  SPINE_PROPERTY(SpacingMode, SpacingMode, _spacingMode)
  SPINE_PROPERTY(RotateMode, RotateMode, _rotateMode)
  SPINE_PROPERTY(float, OffsetRotation, _offsetRotation)
  SPINE_PROPERTY(float, Position, _position)
  SPINE_PROPERTY(float, Spacing, _spacing)
  SPINE_PROPERTY(float, RotateMix, _rotateMix)
  SPINE_PROPERTY(float, TranslateMix, _translateMix)

 private:
  Vector<BoneData*> _bones;
  SlotData* _target{nullptr};
  // Each mode starts at its enum's zero value, so reordering those enums without updating these
  // names would change the stored numbers.
  PositionMode _positionMode{PositionMode_Fixed};
  SpacingMode _spacingMode{SpacingMode_Length};
  RotateMode _rotateMode{RotateMode_Tangent};
  float _offsetRotation{0}, _position{0}, _spacing{0}, _rotateMix{0}, _translateMix{0};
};

}  // namespace spine
