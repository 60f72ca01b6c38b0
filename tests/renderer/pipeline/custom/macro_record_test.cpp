// The macro record's revision: every way of changing the entries gives a new one, reads and no-op writes
// keep it, copies share it (same entries), and a merge noted into a record holds until either side changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/assets/MacroRecord.h"

namespace qn {
namespace {

// Runs single operations on small records and compares revision() and the entries before and
// after. The revision acts as an identity, not as a hash of the content: equal numbers mean equal
// entries, but two records built from the same list get different numbers. A noted merge follows
// the same rule, so it holds for a copy of the merged record and not for a lookalike. The starting
// record has a boolean, a number and a string, so changes of value and of kind can both be tried.
MacroRecord sample() { return MacroRecord{{"USE_A", true}, {"LEVEL", 2}, {"MODE", std::string("low")}}; }

TEST(MacroRecord, EveryChangeMovesTheRevisionAndNothingElseDoes) {
  // `act` gets the record by reference and does one thing to it; `changes` says whether the
  // revision must move.
  struct Case {
    const char* what;
    std::function<void(MacroRecord&)> act;
    bool changes;
  };
  // Reading a missing name through [] already adds an entry, so that case counts as a change.
  // Inserting a range skips names that exist: with LEVEL and NEW in the list, only NEW moves the
  // revision, and a list with LEVEL alone changes nothing.
  const std::vector<Case> cases = {
      {"assign a new value through []", [](MacroRecord& r) { r["LEVEL"] = 3; }, true},
      {"assign another kind through []", [](MacroRecord& r) { r["LEVEL"] = true; }, true},
      {"assign a string through []", [](MacroRecord& r) { r["MODE"] = std::string("high"); }, true},
      {"add an entry through []", [](MacroRecord& r) { r["NEW"] = 1; }, true},
      {"add an empty entry through [] alone", [](MacroRecord& r) { (void)r["NEW"]; }, true},
      {"assign one slot from another", [](MacroRecord& r) { r["LEVEL"] = r["USE_A"]; }, true},
      {"emplace a new entry", [](MacroRecord& r) { r.emplace("NEW", 1); }, true},
      {"try_emplace a new entry", [](MacroRecord& r) { r.try_emplace("NEW", 1); }, true},
      {"insert a new entry", [](MacroRecord& r) { r.insert({"NEW", MacroValue(1)}); }, true},
      {"insert a range with a new entry", [](MacroRecord& r) { r.insert({{"LEVEL", 9}, {"NEW", 1}}); }, true},
      {"insert_or_assign another value", [](MacroRecord& r) { r.insert_or_assign("LEVEL", 4); }, true},
      {"insert_or_assign a new entry", [](MacroRecord& r) { r.insert_or_assign("NEW", MacroValue()); }, true},
      {"setValue on a found entry", [](MacroRecord& r) { r.setValue(r.find("USE_A"), false); }, true},
      {"erase by name", [](MacroRecord& r) { r.erase("LEVEL"); }, true},
      {"erase by position", [](MacroRecord& r) { r.erase(r.find("LEVEL")); }, true},
      {"erase a range", [](MacroRecord& r) { r.erase(r.begin(), r.end()); }, true},
      {"clear", [](MacroRecord& r) { r.clear(); }, true},
      {"assign a list", [](MacroRecord& r) { r = {{"USE_A", true}}; }, true},
      {"assign another record", [](MacroRecord& r) { r = MacroRecord{{"X", 1}}; }, true},
      {"swap with another record", [](MacroRecord& r) {
         // The local record leaves with the old entries, and `r` keeps the single entry "X".
         MacroRecord other{{"X", 1}};
         r.swap(other);
       }, true},
      // Nothing changes the entries here.
      {"assign the same value through []", [](MacroRecord& r) { r["LEVEL"] = 2; }, false},
      {"read through []", [](MacroRecord& r) { MacroValue v = r["LEVEL"]; (void)v; }, false},
      {"emplace an existing name", [](MacroRecord& r) { r.emplace("LEVEL", 7); }, false},
      {"try_emplace an existing name", [](MacroRecord& r) { r.try_emplace("LEVEL", 7); }, false},
      {"insert a range of existing names", [](MacroRecord& r) { r.insert({{"LEVEL", 9}}); }, false},
      {"insert_or_assign the same value", [](MacroRecord& r) { r.insert_or_assign("LEVEL", 2); }, false},
      {"setValue to the same value", [](MacroRecord& r) { r.setValue(r.find("USE_A"), true); }, false},
      {"erase a missing name", [](MacroRecord& r) { r.erase("MISSING"); }, false},
      {"erase an empty range", [](MacroRecord& r) { r.erase(r.begin(), r.begin()); }, false},
      {"reserve", [](MacroRecord& r) { r.reserve(64); }, false},
      {"find, count, at, iterate", [](MacroRecord& r) {
         (void)r.find("LEVEL");
         (void)r.count("LEVEL");
         (void)r.at("LEVEL");
         for (const auto& e : r) (void)e;
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MacroRecord r = sample();
    // Copied before the action, so the old entries can be compared afterwards.
    const MacroRecord before = r;
    const uint64_t revision = r.revision();
    c.act(r);
    // Only a difference is checked; the test does not rely on revisions growing or on their step.
    EXPECT_EQ(r.revision() != revision, c.changes);
    // An unmoved revision proves little if the entries changed under it. Equal size plus each old
    // name with its old value means that the entries are the same.
    if (!c.changes) {
      ASSERT_EQ(r.size(), before.size());
      for (const auto& [name, value] : before) EXPECT_EQ(r.at(name), value) << name;
    }
  }
}

TEST(MacroRecord, CopiesShareTheRevisionAndMovesLeaveAnEmptyRecord) {
  const MacroRecord empty;
  EXPECT_EQ(empty.revision(), 0U) << "all new empty records hold the same (no) entries";
  EXPECT_EQ(MacroRecord{}.revision(), 0U);
  EXPECT_NE(sample().revision(), 0U);
  EXPECT_NE(sample().revision(), sample().revision()) << "each new record with entries gets its own";

  MacroRecord a = sample();
  MacroRecord copy = a;
  EXPECT_EQ(copy.revision(), a.revision());
  EXPECT_EQ(copy, a);
  copy["LEVEL"] = 5;  // a change of the copy does not reach the original or its revision
  EXPECT_NE(copy.revision(), a.revision());
  EXPECT_EQ(a.at("LEVEL"), MacroValue(2));

  const uint64_t revision = a.revision();
  // The revision travels with the entries, so the source must give it up; otherwise two records
  // with different entries would share one number.
  MacroRecord moved = std::move(a);
  EXPECT_EQ(moved.revision(), revision);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a moved-from record is empty, revision 0
  EXPECT_EQ(a.revision(), 0U);
  // The emptied record can be used again and gets a fresh number, not the old one that `moved`
  // still carries.
  a["X"] = 1;
  EXPECT_NE(a.revision(), 0U);
  EXPECT_NE(a.revision(), revision);
}

TEST(MacroRecord, ANotedMergeHoldsUntilEitherRecordChanges) {
  MacroRecord pipeline{{"QN_USE_HDR", true}};
  MacroRecord caller = sample();
  EXPECT_FALSE(caller.holdsMerged(pipeline));
  // The entry is written before the merge is noted, because a later change to the caller would end
  // the merge, as the erase on the copy does below.
  caller["QN_USE_HDR"] = true;
  caller.noteMerged(pipeline);
  EXPECT_TRUE(caller.holdsMerged(pipeline));

  MacroRecord copy = caller;  // the same entries: the merge is in them too
  EXPECT_TRUE(copy.holdsMerged(pipeline));

  // Taken before the pipeline's record changes, so it keeps the old revision and still matches
  // after the original has moved on.
  const MacroRecord samePipeline = pipeline;
  EXPECT_TRUE(caller.holdsMerged(samePipeline)) << "a copy of the pipeline's record has its entries";
  const MacroRecord otherPipeline{{"QN_USE_HDR", true}};
  EXPECT_FALSE(caller.holdsMerged(otherPipeline)) << "another record's entries are not known to be the same";

  pipeline["QN_USE_HDR"] = false;
  EXPECT_FALSE(caller.holdsMerged(pipeline));
  EXPECT_TRUE(caller.holdsMerged(samePipeline));

  // Now the receiving side changes. The copy loses its note, while `caller`, a separate record,
  // keeps its own.
  copy.erase("QN_USE_HDR");
  EXPECT_FALSE(copy.holdsMerged(samePipeline));
  EXPECT_TRUE(caller.holdsMerged(samePipeline));
}

TEST(MacroRecord, SlotsReadAndCompareLikeTheValue) {
  MacroRecord r = sample();
  const MacroValue level = r["LEVEL"];
  EXPECT_EQ(level, MacroValue(2));
  EXPECT_TRUE(r["LEVEL"] == MacroValue(2));
  EXPECT_TRUE(MacroValue(3) != r["LEVEL"]);
  // Index 3 is the fourth alternative of the variant, the one that holds strings. get_if needs the
  // variant itself, so value() takes it out of the slot.
  EXPECT_EQ(r["MODE"].index(), 3U);
  EXPECT_EQ(*boost::variant2::get_if<std::string>(&r["MODE"].value()), "low");
  // `auto` keeps the slot and not a value, so the assignment writes through to the record.
  // Declared as MacroValue, it would change only a local copy.
  auto slot = r["LEVEL"];
  slot = 8;
  EXPECT_EQ(r.at("LEVEL"), MacroValue(8));
}

}  // namespace
}  // namespace qn
