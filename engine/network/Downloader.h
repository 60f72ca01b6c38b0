#pragma once
// Downloads. For now only the task record that the downloader hands to its callbacks: the script
// runtime's remote image loads travel in it and scripts receive it through the value conversions.
#include <string>

namespace qn {
namespace network {

struct DownloadTask {
  std::string identifier;   // as given to createDataTask
  std::string requestURL;   // the URL asked for
  std::string storagePath;  // empty for in-memory tasks
};

}  // namespace network
}  // namespace qn
