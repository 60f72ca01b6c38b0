// Fails at once when the V8 set-up (headers, library, flags) is broken.
#include <gtest/gtest.h>
#include <libplatform/libplatform.h>
#include <v8.h>

#include <string>

// Takes V8 through one full life, from flags and platform to disposal, and compares the script's
// result only after teardown. The script mixes an arrow function with BigInt arithmetic.
TEST(V8Smoke, RunsScriptJitless) {
  // Set before V8 is initialized, since flags should not change afterwards.
  v8::V8::SetFlagsFromString("--jitless");
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  ASSERT_TRUE(v8::V8::Initialize());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  v8::Isolate* isolate = v8::Isolate::New(params);
  std::string result;
  {
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handleScope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope contextScope(context);
    auto source = v8::String::NewFromUtf8Literal(isolate, "[1, 2, 3].map(x => x * 7).join('-') + ':' + (2n ** 64n)");
    v8::Local<v8::Script> script = v8::Script::Compile(context, source).ToLocalChecked();
    v8::Local<v8::Value> value = script->Run(context).ToLocalChecked();
    v8::String::Utf8Value utf8(isolate, value);
    // Copied out because the UTF-8 buffer and the handles end with this block, which must close
    // before the isolate is disposed.
    result = *utf8;
  }
  isolate->Dispose();
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  delete params.array_buffer_allocator;
  EXPECT_EQ(result, "7-14-21:18446744073709551616");
}
