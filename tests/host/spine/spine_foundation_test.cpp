// The runtime's extension, strings and growable arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "spine/Extension.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"
#include "support/TempDir.h"

namespace {

// Tracks every block it hands out, so a test sees leaks, double frees and foreign frees.
class TrackingExtension : public spine::DefaultSpineExtension {
 public:
  void* _alloc(size_t size, const char* file, int line) override {
    void* p = DefaultSpineExtension::_alloc(size, file, line);
    if (p != nullptr) live.insert(p);
    return p;
  }
  void _free(void* mem, const char* file, int line) override {
    if (mem == nullptr) return;
    if (live.erase(mem) == 0) ++foreignFrees;
    DefaultSpineExtension::_free(mem, file, line);
  }
  std::set<void*> live;
  int foreignFrees{0};
};

class SpineFoundationTest : public ::testing::Test {
 protected:
  void SetUp() override { spine::SpineExtension::setInstance(&tracking); }
  void TearDown() override {
    spine::SpineExtension::setInstance(nullptr);
    EXPECT_TRUE(tracking.live.empty()) << tracking.live.size() << " blocks not given back";
    EXPECT_EQ(tracking.foreignFrees, 0);
  }
  TrackingExtension tracking;
};

TEST_F(SpineFoundationTest, StringsCopyOwnAndReleaseThroughTheExtension) {
  spine::String empty;
  EXPECT_EQ(empty.buffer(), nullptr);
  // The set empty string keeps a buffer of its own: it stays apart from the unset one, and equal to it.
  spine::String set("");
  EXPECT_TRUE(set.isEmpty());
  ASSERT_NE(set.buffer(), nullptr);
  EXPECT_STREQ(set.buffer(), "");
  EXPECT_TRUE(set == empty);
  spine::String setCopy(set);
  EXPECT_NE(setCopy.buffer(), nullptr);
  EXPECT_NE(setCopy.buffer(), set.buffer());
  setCopy = static_cast<const char*>(nullptr);
  EXPECT_EQ(setCopy.buffer(), nullptr);

  spine::String a("attachment");
  EXPECT_EQ(a.length(), 10U);
  EXPECT_EQ(tracking.live.count(const_cast<char*>(a.buffer())), 1U);
  spine::String b(a);
  EXPECT_NE(b.buffer(), a.buffer());
  EXPECT_TRUE(a == b);

  // Assigning a string its own characters keeps them (nothing freed and re-read).
  const char* before = a.buffer();
  a = a.buffer();
  EXPECT_EQ(a.buffer(), before);
  EXPECT_STREQ(a.buffer(), "attachment");

  // Owning takes the block over; releasing hands it back to the caller.
  char* block = spine::SpineExtension::alloc<char>(4, __FILE__, __LINE__);
  std::memcpy(block, "abc", 4);
  spine::String owned(block, true);
  EXPECT_EQ(owned.buffer(), block);
  char* released = owned.release();
  EXPECT_EQ(released, block);
  EXPECT_EQ(owned.buffer(), nullptr);
  spine::SpineExtension::free(released, __FILE__, __LINE__);

  spine::String path("skeleton");
  path.append(".json");
  EXPECT_STREQ(path.buffer(), "skeleton.json");
  path.append(path.buffer() + 8);  // text from the string's own buffer
  EXPECT_STREQ(path.buffer(), "skeleton.json.json");
  EXPECT_TRUE(path.startsWith(spine::String("skel")));
  EXPECT_FALSE(spine::String("sk").startsWith(path));

  spine::String moved(std::move(path));
  EXPECT_EQ(path.buffer(), nullptr);
  EXPECT_EQ(moved.length(), 18U);
}

TEST_F(SpineFoundationTest, VectorsGrowAndKeepTheirElements) {
  spine::Vector<spine::String> names;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(names.add(spine::String(("bone" + std::to_string(i)).c_str())));
  EXPECT_EQ(names.size(), 20U);
  EXPECT_GE(names.getCapacity(), 20U);
  EXPECT_STREQ(names[0].buffer(), "bone0");
  EXPECT_STREQ(names[19].buffer(), "bone19");

  // Adding an element of the vector itself while it grows.
  spine::Vector<int> numbers;
  numbers.add(5);
  while (numbers.size() < numbers.getCapacity()) numbers.add(1);
  numbers.add(numbers[0]);
  EXPECT_EQ(numbers[numbers.size() - 1], 5);

  EXPECT_EQ(names.indexOf(spine::String("bone7")), 7);
  names.removeAt(7);
  EXPECT_EQ(names.size(), 19U);
  EXPECT_EQ(names.indexOf(spine::String("bone7")), -1);
  EXPECT_STREQ(names[7].buffer(), "bone8");
  names.removeAt(100);  // out of range: nothing
  EXPECT_EQ(names.size(), 19U);

  spine::Vector<spine::String> copy(names);
  names.setSize(2, spine::String());
  EXPECT_EQ(names.size(), 2U);
  EXPECT_EQ(copy.size(), 19U);
  copy.setSize(21, spine::String("pad"));
  EXPECT_STREQ(copy[20].buffer(), "pad");
  copy = names;
  EXPECT_EQ(copy.size(), 2U);
}

TEST_F(SpineFoundationTest, FilesAreReadWholeIntoExtensionMemory) {
  const std::string dir = qn::test::makeTempDir("spine");
  ASSERT_FALSE(dir.empty());
  { std::ofstream(dir + "/a.atlas", std::ios::binary) << std::string("page.png\nsize: 64,64\n"); }
  int length = -1;
  char* data = spine::SpineExtension::readFile((dir + "/a.atlas").c_str(), &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 21);
  EXPECT_EQ(std::string(data, length), "page.png\nsize: 64,64\n");
  EXPECT_EQ(data[length], '\0');
  spine::SpineExtension::free(data, __FILE__, __LINE__);

  length = -1;
  EXPECT_EQ(spine::SpineExtension::readFile((dir + "/missing.atlas").c_str(), &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(spine::SpineExtension::readFile(dir.c_str(), &length), nullptr);  // a directory is no file
  EXPECT_EQ(length, 0);
}

}  // namespace
