/*
 * Serves test files over loopback HTTP through routes that hold, cut or split an answer, and
 * builds the MD5 texts and zip archives that go with them. The test thread changes files, held
 * names and the gate, while library worker threads read them; `Impl::mutex` guards that shared
 * state, and `gateCv` wakes the waiting handlers. A file request is logged first, then its file is
 * copied out under the lock, and the answer is made from the copy, so replacing or removing a file
 * leaves answers under way untouched. The constructor registers the routes, binds and then starts
 * the thread; the destructor wakes the waiters before it stops and joins.
 */
#include "support/DownloadTestServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <set>
#include <thread>

namespace qn {
namespace test {

// One mutex guards the fields from `gateOpen` down to `version`. The gate is shared: `gateOpen`
// frees held /files/ requests as well as /gate/ answers, and `stopping` frees both for good.
struct DownloadTestServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable gateCv;
  bool gateOpen{false};
  bool stopping{false};
  struct File {
    std::string content;
    std::string etag;
  };
  std::map<std::string, File> files;
  std::set<std::string> held;
  std::set<std::string> cutOnce;  // /cutend/ names whose first answer went out cut
  std::vector<DownloadRequest> requests;
  int version{0};
};

namespace {
const char* kLastModified = "Wed, 21 Oct 2026 07:28:00 GMT";

// Accepts only the open-ended form: "bytes=500-" gives 500, while "bytes=0-99" and "bytes=-5" are
// refused because they do not end in '-'. A lone "bytes=-" leaves no digits, so stoull throws and
// the answer is false. `*start` is written only on success.
bool parseRangeStart(const std::string& range, size_t* start) {
  if (range.rfind("bytes=", 0) != 0) return false;
  const std::string rest = range.substr(6);
  if (rest.empty() || rest.back() != '-') return false;
  try {
    *start = static_cast<size_t>(std::stoull(rest.substr(0, rest.size() - 1)));
  } catch (...) {
    return false;
  }
  return true;
}
}  // namespace

DownloadTestServer::DownloadTestServer() : _impl(std::make_unique<Impl>()) {
  Impl* impl = _impl.get();
  // Handlers call this before any wait, so a test can see that a request has arrived while it is
  // still held. When a header is repeated, emplace keeps the first value and drops the others.
  auto track = [this](const httplib::Request& req) {
    DownloadRequest r;
    r.path = req.path;
    r.range = req.get_header_value("Range");
    r.ifRange = req.get_header_value("If-Range");
    for (const auto& h : req.headers) r.headers.emplace(h.first, h.second);
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->requests.push_back(std::move(r));
  };
  // Counts a request from the start of its handler until the handler returns, on every return
  // path. A body is written after that, so sending it is not part of the count.
  struct ActiveScope {
    DownloadTestServer* s;
    explicit ActiveScope(DownloadTestServer* server) : s(server) {
      const int now = ++s->_active;
      int seen = s->_maxActive.load();
      // A failed exchange reloads `seen`. With now = 3 and seen = 2, if another thread stores 4
      // first, the exchange fails, seen becomes 4 and the loop ends without lowering the maximum.
      while (now > seen && !s->_maxActive.compare_exchange_weak(seen, now)) {
      }
    }
    ~ActiveScope() { --s->_active; }
  };
  // Copies the file out, so no handler holds the mutex while it writes a body, and a later setFile
  // cannot change the bytes being sent.
  auto find = [impl](const std::string& name, Impl::File* out) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    auto it = impl->files.find(name);
    if (it == impl->files.end()) return false;
    *out = it->second;
    return true;
  };

  // A file's answer to a GET as a server gives it: the whole file, or the range asked for when the
  // If-Range (if any) names this version; a range starting at or past the end is refused (416) with the
  // file's length. A whole file for a range of another version is chunked, so the library leaves it whole.
  auto serveFile = [](const httplib::Request& req, httplib::Response& res, const Impl::File& file) {
    res.set_header("ETag", file.etag);
    res.set_header("Last-Modified", kLastModified);
    res.set_header("Accept-Ranges", "bytes");
    const std::string range = req.get_header_value("Range");
    const std::string ifRange = req.get_header_value("If-Range");
    size_t start = 0;
    const bool wantsRange = !range.empty() && parseRangeStart(range, &start);
    // If-Range is compared as text with the ETag. A date there never matches, since an ETag starts
    // with a quote, and the request then gets the whole file.
    if (wantsRange && (ifRange.empty() || ifRange == file.etag)) {
      if (start < file.content.size()) {
        // The library cuts the body to the range and answers 206.
        res.set_content(file.content, "application/octet-stream");
      } else {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(file.content.size()));
        // Chunked, so the library does not cut this body to the range too.
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
          sink.write("range not satisfiable", 21);
          sink.done();
          return true;
        });
      }
      return;
    }
    // The provider runs after the handler has returned, when `file` no longer exists, so the
    // lambda shares ownership of the bytes.
    auto body = std::make_shared<std::string>(file.content);
    res.status = 200;
    if (!wantsRange) {
      res.set_content(*body, "application/octet-stream");
      return;
    }
    res.set_chunked_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
      sink.write(body->data(), body->size());
      sink.done();
      return true;
    });
  };

  impl->server.Get(R"(/files/(.+))", [track, find, serveFile, this](const httplib::Request& req,
                                                                     httplib::Response& res) {
    ActiveScope scope(this);
    track(req);
    {
      std::unique_lock<std::mutex> lock(_impl->mutex);
      // The hold is checked once, on arrival, and the file is looked up only after the wait. A
      // file set or removed in the meantime therefore decides the answer. After 20 s the request
      // is answered even though the gate is still closed.
      if (_impl->held.count(req.matches[1]) != 0) {
        Impl* im = _impl.get();
        im->gateCv.wait_for(lock, std::chrono::seconds(20), [im] { return im->gateOpen || im->stopping; });
      }
    }
    Impl::File file;
    if (!find(req.matches[1], &file)) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
      return;
    }
    serveFile(req, res, file);
  });

  impl->server.Get(R"(/cutend/(.+))", [track, find, serveFile, impl](const httplib::Request& req, httplib::Response& res) {
    track(req);
    Impl::File file;
    if (!find(req.matches[1], &file)) {
      res.status = 404;
      return;
    }
    bool cut = false;
    // Only a request without a Range uses up the cut: insert reports true the first time a name is
    // seen. GET a is cut, a GET a with a Range follows the usual rules, and the next plain GET a
    // comes whole. An unknown name has already left with 404 and uses nothing up, and setting the
    // file again does not bring the cut back.
    if (req.get_header_value("Range").empty()) {
      std::lock_guard<std::mutex> lock(impl->mutex);
      cut = impl->cutOnce.insert(req.matches[1]).second;
    }
    if (!cut) return serveFile(req, res, file);
    res.set_header("ETag", file.etag);
    res.set_header("Last-Modified", kLastModified);
    auto body = std::make_shared<std::string>(file.content);
    // Every byte goes out; the chunked answer's last chunk never does: the connection ends instead.
    res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) sink.write(body->data(), body->size());
      return false;
    });
  });

  // Sends neither ETag nor Last-Modified, so a client gets nothing here that it could put in an
  // If-Range later.
  impl->server.Get(R"(/nolength/(.+))", [track, find, this](const httplib::Request& req, httplib::Response& res) {
    ActiveScope scope(this);
    track(req);
    Impl::File file;
    if (!find(req.matches[1], &file)) {
      res.status = 404;
      return;
    }
    auto body = std::make_shared<std::string>(file.content);
    res.set_chunked_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
      sink.write(body->data(), body->size());
      sink.done();
      return true;
    });
  });

  impl->server.Get(R"(/gate/(.+))", [track, find, this, impl](const httplib::Request& req, httplib::Response& res) {
    track(req);
    Impl::File file;
    if (!find(req.matches[1], &file)) {
      res.status = 404;
      return;
    }
    res.set_header("ETag", file.etag);
    res.set_header("Last-Modified", kLastModified);
    size_t start = 0;
    const std::string range = req.get_header_value("Range");
    const std::string ifRange = req.get_header_value("If-Range");
    // A resumed request for the current version does not wait at the gate; only a whole file asked
    // for without a Range is split in two.
    if (!range.empty() && parseRangeStart(range, &start) && (ifRange.empty() || ifRange == file.etag) &&
        start < file.content.size()) {
      res.set_content(file.content, "application/octet-stream");
      return;
    }
    auto body = std::make_shared<std::string>(file.content);
    res.status = 200;
    if (!range.empty()) {
      // The whole new file for a range of an old one: chunked, so the library does not cut it.
      res.set_chunked_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
        sink.write(body->data(), body->size());
        sink.done();
        return true;
      });
      return;
    }
    // The library calls this provider again until `offset` reaches the full size. For 11 bytes
    // half is 5: the first call writes 5, the second comes with offset 5, waits, and writes the
    // other 6. A one-byte file has half 0, so its only call waits and `_halves` is not raised.
    res.set_content_provider(body->size(), "application/octet-stream",
                             [body, impl, this](size_t offset, size_t, httplib::DataSink& sink) {
                               const size_t half = body->size() / 2;
                               if (offset < half) {
                                 sink.write(body->data(), half);
                                 // Raised after the write, so a test that sees the count knows the
                                 // first half has already been handed to the connection.
                                 ++_halves;
                                 return true;
                               }
                               std::unique_lock<std::mutex> lock(impl->mutex);
                               impl->gateCv.wait_for(lock, std::chrono::seconds(20),
                                                     [impl] { return impl->gateOpen || impl->stopping; });
                               // On shutdown the body is left short and the connection dropped; a
                               // wait that merely timed out goes on to send the rest.
                               if (impl->stopping) return false;
                               // Writing with the mutex held would let one slow client block the
                               // other handlers and the test's own calls.
                               lock.unlock();
                               sink.write(body->data() + half, body->size() - half);
                               return true;
                             });
  });

  impl->server.Get(R"(/status/(\d+))", [track](const httplib::Request& req, httplib::Response& res) {
    track(req);
    const int code = std::stoi(req.matches[1]);
    res.status = code;
    res.set_content("status " + std::to_string(code), "text/plain");
  });

  // A held or gated request occupies its worker for up to 20 s, so the pool must be larger than
  // the number of connections a test keeps open at once. The library takes ownership of the pool.
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // An idle kept-alive connection also occupies a worker, and the destructor waits for the
  // workers; one second keeps that wait short.
  impl->server.set_keep_alive_timeout(1);
  // Binding here rather than in the thread makes the port known when the constructor returns. If
  // it fails, no thread starts and ok() is false.
  _port = impl->server.bind_to_any_port("127.0.0.1");
  if (_port > 0) {
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // A stop before the loop runs would be missed: wait until it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!impl->server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
}

// `stopping` is set under the mutex so that a handler between testing its condition and going to
// sleep cannot miss it. Without it the join could last as long as a 20 s gate wait. The join has
// to finish before the members go, because the handlers use `this` and `impl`.
DownloadTestServer::~DownloadTestServer() {
  {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->stopping = true;
  }
  _impl->gateCv.notify_all();
  _impl->server.stop();
  if (_impl->thread.joinable()) _impl->thread.join();
}

std::string DownloadTestServer::base() const { return "http://127.0.0.1:" + std::to_string(_port); }

void DownloadTestServer::setFile(const std::string& name, std::string content) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  auto& f = _impl->files[name];
  f.content = std::move(content);
  // The version counts setFile calls over all names, so even the same content set again gets a new
  // ETag. If the third call sets "hello", the ETag is "v3-5d41402a", quotes included. The hash
  // reads `f.content` because `content` has been moved from.
  f.etag = "\"v" + std::to_string(++_impl->version) + "-" + md5Hex(f.content).substr(0, 8) + "\"";
}

void DownloadTestServer::removeFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->files.erase(name);
}

std::vector<DownloadRequest> DownloadTestServer::requests() const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return _impl->requests;
}

std::vector<DownloadRequest> DownloadTestServer::requestsFor(const std::string& path) const {
  std::vector<DownloadRequest> out;
  // Filters a copy, so the lock is not held here. The path must match exactly, route included, as
  // in "/files/a".
  for (auto& r : requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void DownloadTestServer::clearRequests() {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->requests.clear();
}

void DownloadTestServer::openGate() {
  {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->gateOpen = true;
  }
  _impl->gateCv.notify_all();
}

// A hold has no undo: the name waits whenever the gate is closed, and the file need not exist yet.
void DownloadTestServer::holdFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->held.insert(name);
}

// Waiters test the flag again when they wake, so closing right after openGate() can leave some of
// them waiting.
void DownloadTestServer::closeGate() {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->gateOpen = false;
}

// Writes the high half of each byte first, so 0x5d becomes "5d"; the 16 bytes of an MD5 give 32
// characters.
std::string md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

namespace {
// Zip fields are little-endian: 0x1234 is stored as 34 12.
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

// Raw deflate (no zlib header), as zip entries hold it.
std::string deflateRaw(const std::string& in) {
  z_stream z{};
  // A negative window size is how zlib is asked for a bare deflate stream.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. Its upper limit leaves room for the single Z_FINISH
  // call to complete, and the string is then cut to the bytes really produced.
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Builds the archive in one pass: each local header and its data go to `out`, the matching
// directory record to `central`, which is appended at the end. One stored entry "a" holding "hi"
// takes 30 + 1 + 2 = 33 bytes, so the directory starts at 33 and is 46 + 1 = 47 bytes long; with
// the 22-byte end record the total is 102. Counts and name lengths are narrowed to 16 bits and
// sizes to 32, so input must stay within those.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate,
                    long long declaredSize) {
  std::string out;
  std::string central;
  for (const auto& e : entries) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(e.second.data()), static_cast<uInt>(e.second.size())));
    // Taken before the local header is appended, since the directory record must point at that
    // header's first byte.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const std::string body = deflate ? deflateRaw(e.second) : e.second;
    const uint16_t method = deflate ? 8 : 0;
    // Only the unpacked size can be made to lie, and 0 counts as a given value. The checksum and
    // the packed size stay true, so a reader can still find the data and the next entry.
    const uint32_t unpacked = declaredSize >= 0 ? static_cast<uint32_t>(declaredSize) : static_cast<uint32_t>(e.second.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, method);
    put16(out, 0);
    // The date field packs year since 1980, month and day: 0x21 is month 1, day 1, thus 1 January
    // 1980. A fixed date keeps the archive the same from run to run.
    put16(out, 0x21);
    put32(out, crc);
    put32(out, static_cast<uint32_t>(body.size()));
    put32(out, unpacked);
    put16(out, static_cast<uint16_t>(e.first.size()));
    put16(out, 0);
    out += e.first;
    out += body;
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(body.size()));
    put32(central, unpacked);
    put16(central, static_cast<uint16_t>(e.first.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += e.first;
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint16_t>(entries.size()));
  put16(out, static_cast<uint16_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

}  // namespace test
}  // namespace qn
