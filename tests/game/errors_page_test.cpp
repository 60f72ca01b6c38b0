// The page the numbered engine messages point to (docs/ERRORS.md) against the engine's code: every number a
// message is issued with has its section, and every section is a number the code issues.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/platform/Debug.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Issued {
  std::set<uint32_t> ids;
  std::set<std::string> unresolved;  // "file: token" for a number the scan could not read
};

// The numbers the engine issues messages with: the id argument of each warnById / errorById / assertById /
// logById call (assertById's second argument), as a literal or a named constant defined in the engine.
Issued issuedIds(const fs::path& engine) {
  std::map<std::string, std::string> sources;
  for (const auto& entry : fs::recursive_directory_iterator(engine)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) {
      sources[entry.path().string()] = readFile(entry.path());
    }
  }
  std::map<std::string, uint32_t> constants;
  const std::regex constant(R"(\b([A-Z][A-Z0-9_]+)\s*=\s*(\d+)\s*;)");
  for (const auto& [path, text] : sources) {
    for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it) {
      constants[(*it)[1]] = static_cast<uint32_t>(std::stoul((*it)[2]));
    }
  }
  Issued out;
  const std::regex call(R"(\b(warnById|errorById|logById|assertById)\s*\(([^;]*)\))");
  for (const auto& [path, text] : sources) {
    if (path.find("core/platform/Debug") != std::string::npos) continue;  // the helpers themselves
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      std::string args = (*it)[2];
      if ((*it)[1] == "assertById" || (*it)[1] == "logById") {
        const size_t comma = args.find(',');
        args = comma == std::string::npos ? std::string() : args.substr(comma + 1);
      }
      std::smatch first;
      const std::regex token(R"(^\s*([A-Za-z0-9_]+))");
      if (!std::regex_search(args, first, token)) {
        out.unresolved.insert(path + ": " + args);
        continue;
      }
      const std::string id = first[1];
      if (std::isdigit(static_cast<unsigned char>(id[0]))) {
        out.ids.insert(static_cast<uint32_t>(std::stoul(id)));
      } else if (constants.count(id) != 0) {
        out.ids.insert(constants[id]);
      } else {
        out.unresolved.insert(path + ": " + id);
      }
    }
  }
  return out;
}

// The page's sections: "## 12006" lines.
std::set<uint32_t> pageIds(const std::string& page) {
  std::set<uint32_t> out;
  const std::regex heading(R"((^|\n)## (\d+)\s*\n)");
  for (std::sregex_iterator it(page.begin(), page.end(), heading), end; it != end; ++it) {
    out.insert(static_cast<uint32_t>(std::stoul((*it)[2])));
  }
  return out;
}

TEST(ErrorsPage, ListsEveryNumberTheEngineIssuesAndNoOther) {
  const fs::path root(QUARN_SOURCE_DIR);
  const Issued issued = issuedIds(root / "engine");
  EXPECT_TRUE(issued.unresolved.empty()) << "numbers the scan could not read: " << *issued.unresolved.begin();
  // The scan finds what we know is there (a scan that found nothing would pass the comparison below).
  EXPECT_EQ(issued.ids.count(12006U), 1U);
  EXPECT_EQ(issued.ids.count(15100U), 1U);  // a named constant
  EXPECT_EQ(issued.ids.count(3124U), 1U);   // an assertion's second argument
  const std::string page = readFile(root / "docs" / "ERRORS.md");
  ASSERT_FALSE(page.empty());
  const std::set<uint32_t> listed = pageIds(page);
  for (uint32_t id : issued.ids) EXPECT_EQ(listed.count(id), 1U) << id << " is issued but has no section";
  for (uint32_t id : listed) EXPECT_EQ(issued.ids.count(id), 1U) << id << " has a section but is not issued";
}

TEST(ErrorsPage, MessagesPointToThePageByDefault) {
  EXPECT_EQ(qn::debug::getHelpPageUrl(), "docs/ERRORS.md");
  EXPECT_EQ(qn::debug::formatMessageById(qn::debug::MessageKind::ASSERT, 12006),
            "assert 12006, please go to docs/ERRORS.md#12006 to see details.");
}

}  // namespace
