#pragma once
// A loopback file server for download tests (cpp-httplib on 127.0.0.1, ephemeral port). Files are set by
// the test and served with an ETag and a Last-Modified date; a "Range: bytes=N-" is honoured with 206 (416
// with "Content-Range: bytes */<length>" when N is at or past the end), unless an If-Range names another
// version of the file, which is then sent whole.
//
// Routes:
//   /files/<name>      the file (404 when there is none); a held file waits for the gate first
//   /nolength/<name>   the file, chunked: no Content-Length
//   /cutend/<name>     the file as /files/ gives it, but the first answer without a Range (per name) is
//                      chunked and cut after its last byte: the connection ends instead of the last chunk
//   /gate/<name>       the first half at once, the rest once openGate() is called (or 20 s pass)
//   /status/<code>     that status, body "status <code>"
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {
namespace test {

struct DownloadRequest {
  std::string path;
  std::string range;    // the Range field, empty when absent
  std::string ifRange;  // the If-Range field
  std::map<std::string, std::string> headers;
};

class DownloadTestServer {
 public:
  DownloadTestServer();
  ~DownloadTestServer();
  DownloadTestServer(const DownloadTestServer&) = delete;
  DownloadTestServer& operator=(const DownloadTestServer&) = delete;

  bool ok() const { return _port > 0; }
  int port() const { return _port; }
  std::string base() const;  // "http://127.0.0.1:<port>"
  std::string url(const std::string& route, const std::string& name) const {
    return base() + "/" + route + "/" + name;
  }

  // Sets (or replaces, with a new ETag) a file.
  void setFile(const std::string& name, std::string content);
  void removeFile(const std::string& name);
  std::vector<DownloadRequest> requests() const;
  std::vector<DownloadRequest> requestsFor(const std::string& path) const;
  void clearRequests();
  // Lets every /gate/ answer finish; gated answers sent their first half already.
  void openGate();
  // /files/<name> of a held file answers only once the gate opens (or 20 s pass).
  void holdFile(const std::string& name);
  void closeGate();
  // Bodies of /gate/ answers whose first half is out.
  int gatedHalvesSent() const { return _halves.load(); }
  // Requests in progress now, and the most at once.
  int active() const { return _active.load(); }
  int maxActive() const { return _maxActive.load(); }

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
  int _port{0};
  std::atomic<int> _halves{0};
  std::atomic<int> _active{0};
  std::atomic<int> _maxActive{0};
};

// Writes a zip archive of the given entries (stored, or deflated when `deflate`); names are written as
// given. `declaredSize`, when set, replaces each entry's declared unpacked size (a lying header).
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate = false,
                    long long declaredSize = -1);
// The lower-case hex MD5 of a text.
std::string md5Hex(const std::string& data);

}  // namespace test
}  // namespace qn
