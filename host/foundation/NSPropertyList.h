#pragma once
// Property-list objects and their XML serialisation (plist 1.0), standing in for NSDictionary, NSArray,
// NSString, NSNumber, NSData, NSDate, NSNull and NSPropertyListSerialization.
//
// Reading keeps dictionary keys in document order (that is what allKeys returns here). Writing is atomic:
// the document goes to a temporary file beside the target, which is then renamed over it. A null object,
// or a string or key that is not valid UTF-8, cannot be written: the write fails and leaves the target
// untouched.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace foundation {

class PlistObject {
 public:
  enum class Kind { Null, String, Number, Boolean, Dictionary, Array, Data, Date };

  PlistObject() = default;  // the null object (NSNull)
  static PlistObject string(std::string s);
  // objCType as NSNumber reports it: 'i' int, 'I' unsigned int, 'q' long long, 'f' float, 'd' double.
  static PlistObject numberWithInt(int v);
  static PlistObject numberWithUnsignedInt(unsigned v);
  static PlistObject numberWithLongLong(long long v);
  static PlistObject numberWithFloat(float v);
  static PlistObject numberWithDouble(double v);
  static PlistObject numberWithBool(bool v);
  static PlistObject dictionary();
  static PlistObject array();
  static PlistObject data(std::string base64Text);
  static PlistObject date(std::string isoText);

  Kind kind() const { return _kind; }
  bool isNull() const { return _kind == Kind::Null; }

  // String, Data (base64 text) and Date (ISO 8601 text).
  const std::string& text() const { return _text; }
  // Number
  char objCType() const { return _type; }
  int intValue() const;  // truncated to 32 bits like -[NSNumber intValue]
  long long longLongValue() const;
  float floatValue() const;
  double doubleValue() const;
  bool boolValue() const { return _bool; }
  // Dictionary: assigning a key twice replaces the value in place.
  void setObject(const std::string& key, PlistObject value);
  const std::vector<std::pair<std::string, PlistObject>>& entries() const { return _entries; }
  const PlistObject* objectForKey(const std::string& key) const;
  // Array
  void addObject(PlistObject value);
  const std::vector<PlistObject>& items() const { return _items; }

 private:
  Kind _kind{Kind::Null};
  std::string _text;
  char _type{0};
  long long _int{0};
  double _real{0};
  bool _bool{false};
  std::vector<std::pair<std::string, PlistObject>> _entries;
  // Position of each key in _entries, so inserting and looking up a key costs the same for any size.
  std::unordered_map<std::string, size_t> _keyIndex;
  std::vector<PlistObject> _items;
};

class NSPropertyListSerialization {
 public:
  // Parses an XML property list. Returns false (and leaves *out null) for anything else.
  static bool propertyListWithData(const char* bytes, size_t length, PlistObject* out);
  // The XML text of a property list; false when the object tree holds something a plist cannot hold.
  static bool dataWithPropertyList(const PlistObject& plist, std::string* xml);
};

// -[NSDictionary writeToFile:atomically:] and -[NSArray writeToFile:atomically:].
bool writePropertyListToFile(const PlistObject& plist, const std::string& path, bool atomically);
// +[NSDictionary dictionaryWithContentsOfFile:] / +[NSArray arrayWithContentsOfFile:]: false when the file
// is missing, unreadable, malformed or its root is of the other kind.
bool readPropertyListFromFile(const std::string& path, PlistObject* out);

}  // namespace foundation
