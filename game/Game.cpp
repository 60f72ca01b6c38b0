/*
 * Fills the engine's start-up fields from the game's settings and keeps the run report informed
 * about scripts. A script run is bracketed by a begin and an end note, and a failed script that is
 * not empty is compiled once more to find where its syntax breaks. Script errors go to the
 * engine's own handler first, then to the report.
 */
#include "game/Game.h"

#include <string>

#include <v8-context.h>
#include <v8-exception.h>
#include <v8-isolate.h>
#include <v8-message.h>
#include <v8-primitive.h>
#include <v8-script.h>

#include "bindings/jswrapper/SeApi.h"
#include "game/GameSettings.h"
#include "game/RunReport.h"
#include "platform/FileUtils.h"

namespace {

// "main.js:2:11" when the script's text does not compile, else empty. The engine's report of a syntax error
// gives no line (its origin offsets are 0); compiling the text again, quietly, finds it. Nothing runs.
std::string syntaxErrorPosition(const std::string& path) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // An empty result from any exit means that no position is known, not that the script is free of
  // errors.
  if (engine == nullptr || !engine->isValid()) return {};
  const se::FileOperationDelegate& files = engine->getFileOperationDelegate();
  if (!files.onGetStringFromFile) return {};
  // A missing script was reported already; the delegate would log it again as an error of its own.
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  if (fu == nullptr || !fu->isFileExist(path)) return {};
  const std::string text = files.onGetStringFromFile(path);
  if (text.empty()) return {};
  v8::Isolate* isolate = engine->getIsolate();
  // The local handles below live in this scope, and compiling needs an entered context. Both end
  // on return, so only a plain string leaves.
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = engine->getContext();
  v8::Context::Scope contextScope(context);
  v8::TryCatch tryCatch(isolate);  // keeps the second report away from the message listener
  v8::Local<v8::String> source;
  v8::Local<v8::String> name;
  if (!v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
           .ToLocal(&source) ||
      !v8::String::NewFromUtf8(isolate, path.c_str()).ToLocal(&name)) {
    return {};
  }
  v8::ScriptOrigin origin(isolate, name);
  v8::Local<v8::Script> compiled;
  // Text that compiles has no syntax error, so the run failed for another reason and there is no
  // position to give.
  if (v8::Script::Compile(context, source, &origin).ToLocal(&compiled)) return {};
  v8::Local<v8::Message> message = tryCatch.Message();
  if (message.IsEmpty()) return {};
  const int line = message->GetLineNumber(context).FromMaybe(0);
  const int column = message->GetStartColumn(context).FromMaybe(-1) + 1;
  if (line <= 0) return {};
  return path + ":" + std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace

int32_t Game::init() {
  const qn::game::GameSettings settings = qn::game::GameSettings::loadFromMainBundle();
  _windowInfo.title = settings.windowTitle;
  _debuggerInfo.enabled = settings.debuggerEnabled;
  _debuggerInfo.port = 6086;
  _debuggerInfo.address = "0.0.0.0";
  _debuggerInfo.pauseOnStart = false;
  _xxteaKey = settings.scriptKey;
  // Comes last so that the fields above are filled in before the engine initialises.
  return qn::BaseGame::init();
}

void Game::onPause() { qn::BaseGame::onPause(); }
void Game::onResume() { qn::BaseGame::onResume(); }
void Game::onClose() { qn::BaseGame::onClose(); }

bool Game::runScript(const std::string& filePath) {
  qn::game::RunReport& report = qn::game::RunReport::shared();
  report.startupScriptBegins(filePath);
  const bool ok = qn::BaseGame::runScript(filePath);
  bool empty = false;
  if (!ok) {
    qn::FileUtils* files = qn::FileUtils::getInstance();
    // Only a file that exists with size 0 counts as empty; a missing one leaves this false and is
    // reported as a plain failure.
    empty = files != nullptr && files->isFileExist(filePath) && files->getFileSize(filePath) == 0;
  }
  report.startupScriptEnded(filePath, ok, empty, ok || empty ? std::string() : syntaxErrorPosition(filePath));
  return ok;
}

void Game::handleException(const char* location, const char* message, const char* stack) {
  qn::BaseGame::handleException(location, message, stack);
  qn::game::RunReport::shared().scriptErrorReported(location, message, stack);
}
